/*
 * Keeps the TV media server's UDN in a small file of the state folder: a well-formed stored one is
 * reused, otherwise a new one is made and written, and the name TVs list is built from the
 * computer's name.
 */
#include "services/media_server/device_identity.hpp"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

namespace lumora {

std::string DeviceIdentity::udn(const std::string& folder)
{
    const QString path = QString::fromStdString(folder) + u'/' + QLatin1String(kFileName);
    QFile stored(path);
    if (stored.open(QIODevice::ReadOnly)) {
        // Only the first 128 bytes are read, and the whitespace around them, such as the newline
        // written below, is dropped before the "uuid:" prefix and the UUID after it are checked.
        const QByteArray text = stored.read(128).trimmed();
        if (text.startsWith("uuid:") && !QUuid::fromString(QLatin1String(text.mid(5))).isNull())
            return text.toStdString();
    } else if (stored.exists()) {
        // Kept but unreadable now (no descriptor to spare, say): a new identity would make TVs
        // list the server twice.
        throw std::runtime_error("cannot read the TV media server's identity from " + path.toStdString() + ": "
                                 + stored.errorString().toStdString());
    }
    std::string made = "uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    // QSaveFile writes to a temporary file and replaces the stored one only on commit, so a failed
    // write leaves no half-written identity.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(made + "\n")) < 0 || !file.commit())
        throw std::runtime_error("cannot keep the TV media server's identity in " + path.toStdString());
    return made;
}

std::string DeviceIdentity::friendlyName(const std::string& computerName)
{
    return "Lumora - " + computerName;
}

} // namespace lumora
