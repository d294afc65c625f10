#pragma once

#include <optional>
#include <string>

#include <QCoro/QCoroTask>

namespace lumora {

// Lets the user choose a folder. The desktop shell supplies the platform's dialog; the headless
// runner and the tests supply their own choice.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;

    // The chosen folder's path, or nothing when the user cancels.
    virtual QCoro::Task<std::optional<std::string>> chooseFolder() = 0;
};

} // namespace lumora
