#pragma once

#include "services/file_service/folder_chooser.hpp"

namespace lumora {

// Where there is no desktop there is no dialog: choosing a folder is always cancelled.
class NoFolderChooser : public FolderChooser {
public:
    QCoro::Task<std::optional<std::string>> chooseFolder() override { co_return std::nullopt; }
};

} // namespace lumora
