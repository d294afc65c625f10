#pragma once

#include "services/file_service/folder_chooser.hpp"

namespace lumora {

// The desktop's folder-chooser dialog, opened over the main window without blocking the event
// loop (the server keeps serving while the dialog is open).
class DesktopFolderChooser : public FolderChooser {
public:
    QCoro::Task<std::optional<std::string>> chooseFolder() override;
};

} // namespace lumora
