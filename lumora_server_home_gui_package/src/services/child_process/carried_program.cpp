/*
 * Extracts a helper program embedded as a Qt resource into a per-user private temporary folder and
 * makes it executable. unpack() compares any existing copy byte for byte with the resource and
 * calls writeCopy() only when they differ. writeCopy() goes through QSaveFile, so the file at the
 * path is the old copy or the whole new one. temporaryFolder() picks XDG_RUNTIME_DIR or the cache
 * folder, creates it with mode 0700, checks with lstat that it is a real directory owned by the
 * effective user and tightens its mode when needed.
 */
#include "services/child_process/carried_program.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumora {

namespace {

std::string osError(const QString& what, const QString& path)
{
    // errno is saved first because building the message could overwrite it.
    const int error = errno;
    return (what + " " + path).toStdString() + ": " + std::strerror(error);
}

} // namespace

CarriedProgram::CarriedProgram(QString name) : _name(std::move(name)) {}

QString CarriedProgram::copyPath() const
{
    return temporaryFolder() + "/" + _name;
}

QByteArray CarriedProgram::_carried() const
{
    QFile asset(":/assets/builds/" + _name);
    if (!asset.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot load the asset " + asset.fileName().toStdString() + ": "
                                 + asset.errorString().toStdString());
    return asset.readAll();
}

void CarriedProgram::writeCopy() const
{
    const QByteArray program = _carried();
    const QString path = copyPath();
    QSaveFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(program) < 0 || !copy.commit())
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + copy.errorString().toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString CarriedProgram::unpack() const
{
    const QByteArray program = _carried();
    QString path = copyPath();
    QFile existing(path);
    // The size check comes first, so a missing file (size 0) or one of another length is rewritten
    // without being read.
    if (existing.size() == program.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == program)
        return path;
    writeCopy();
    return path;
}

QString CarriedProgram::temporaryFolder()
{
    QString folder;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString name = QCoreApplication::applicationName();
        folder = runtime + "/" + (name.isEmpty() ? QStringLiteral("lumora_server") : name);
    } else {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (cache.isEmpty() || !QDir().mkpath(cache)) throw std::runtime_error("The application has no cache folder");
        folder = cache + "/tmp";
    }

    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is accepted because the folder may remain from an earlier run; the checks below then
    // vet it.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(osError("Cannot create", folder));
    struct stat status {};
    // lstat rather than stat: a symbolic link at this path is seen as a link, fails S_ISDIR and is
    // refused.
    if (::lstat(native.constData(), &status) != 0) throw std::runtime_error(osError("Cannot read", folder));
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw std::runtime_error("Refusing the temporary folder " + folder.toStdString()
                                 + ": it is not a folder of this user");
    // For example, a mode of 0755 differs from 0700 and is changed to 0700; a folder already at
    // 0700 is left alone.
    if ((status.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw std::runtime_error(osError("Cannot make private", folder));
    return folder;
}

} // namespace lumora
