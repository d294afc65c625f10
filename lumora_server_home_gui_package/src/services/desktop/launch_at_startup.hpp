#pragma once

#include <QString>

#include "services/desktop/package_info.hpp"

namespace lumora {

// The launch-at-login facility of XDG desktops: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart) that starts the given executable when the user logs in.
class LaunchAtStartup {
public:
    // `appName` is shown by the desktop's session settings; `appPath` is the executable to start.
    void setup(QString appName, QString appPath, QString entryName = PackageInfo::desktopEntryName());

    // Whether an entry starts this executable at login.
    bool isEnabled() const;
    // Writes the entry (atomically). Fails with std::runtime_error.
    void enable() const;

    QString entryPath() const;
    // The Exec value for a program path, quoted as desktop entries require.
    static QString execValue(const QString& appPath);

private:
    void _ensureSetUp() const;

    QString _appName;
    QString _appPath;
    QString _entryName = PackageInfo::desktopEntryName();
};

} // namespace lumora
