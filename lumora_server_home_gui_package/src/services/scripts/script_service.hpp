#pragma once

#include <memory>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

namespace lumora {

// Runs the proxy program that the application carries as the asset "assets/builds/proxy_vorn":
// copies it into the application's private temporary folder, starts the copy and forwards what it
// prints to the log.
class ScriptService {
public:
    // Puts a fresh copy in place (after two 500 ms pauses when an old copy exists) and starts it
    // with the arguments, without a shell. The child is ended when this process dies, however it
    // dies. Fails when the copy cannot be started.
    QCoro::Task<std::unique_ptr<QProcess>> runBuild(QStringList arguments);

    // The application's temporary folder, private to the user (0700): a folder of the application
    // under XDG_RUNTIME_DIR, or under its cache folder when that is unset. Created when missing and
    // made private when it is not; fails when something else than a folder of this user is there.
    static QString temporaryFolder();
};

} // namespace lumora
