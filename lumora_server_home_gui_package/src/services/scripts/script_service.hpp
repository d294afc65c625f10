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
    virtual ~ScriptService() = default;

    // Puts a fresh copy in place (after two 500 ms pauses when an old copy exists) and starts it
    // with the arguments, without a shell. The child gets only its standard input, output and
    // error from this process, and is ended when this process dies, however it dies. Fails when
    // the copy cannot be started.
    virtual QCoro::Task<std::unique_ptr<QProcess>> runBuild(QStringList arguments);

    // Starts an instance that runBuild() gave and that has ended again, with the same program and
    // arguments, at once: the copy stays in place between runs and is put back only when it has
    // gone. Does not wait for the outcome (the process leaves the Starting state either way).
    void restart(QProcess& process);

    // The application's temporary folder, private to the user (0700): a folder of the application
    // under XDG_RUNTIME_DIR, or under its cache folder when that is unset. Created when missing and
    // made private when it is not; fails when something else than a folder of this user is there.
    static QString temporaryFolder();
};

} // namespace lumora
