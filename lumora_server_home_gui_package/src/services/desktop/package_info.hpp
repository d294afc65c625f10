#pragma once

#include <QString>

namespace lumora {

// The application's package information as the desktop sees it.
struct PackageInfo {
    // The name shown by the desktop (menus, session settings).
    static QString displayName() { return QStringLiteral("Lumora Server"); }
    // The name of its desktop entries and icon.
    static QString desktopEntryName() { return QStringLiteral("lumora-server"); }
};

} // namespace lumora
