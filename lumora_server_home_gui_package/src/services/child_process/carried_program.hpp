#pragma once

#include <QString>

namespace lumora {

// A helper program the application carries as the asset "assets/builds/<name>" (so the app is
// one self-contained executable) and runs from a copy in its private temporary folder.
class CarriedProgram {
public:
    // The application's temporary folder, private to the user (0700): a folder of the application
    // under XDG_RUNTIME_DIR, or under its cache folder when that is unset. Created when missing and
    // made private when it is not; fails when something else than a folder of this user is there.
    static QString temporaryFolder();
};

} // namespace lumora
