/*
 * Gives FFmpeg a name for a library file that survives being passed as text. A UTF-8 path is
 * returned as it is. Any other path gets a symbolic link in a private runtime folder, named by the
 * path's SHA-256 hash. An existing link that already points at the path is reused; otherwise it is
 * replaced.
 */
#include "services/media_stream/ffmpeg_file_name.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>

namespace lumora {

QString FfmpegFileName::of(const std::string& path)
{
    const QByteArray bytes = QByteArray::fromStdString(path);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/lumora-names";
    // Private: the links name files of the library.
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    const qsizetype dot = bytes.lastIndexOf('.');
    // Only a dot after the last slash starts an extension: "/a.d/film" has none.
    QByteArray extension = dot > bytes.lastIndexOf('/') ? bytes.sliced(dot) : QByteArray();
    // Kept for FFmpeg's guess of the format, when it is plain text.
    if (!std::all_of(extension.begin(), extension.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.'; }))
        extension.clear();
    QString link = folder + '/'
                   + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32))
                   + QString::fromLatin1(extension);
    const QByteArray linkBytes = QFile::encodeName(link);
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(linkBytes.constData(), target.data(), target.size());
    if (length >= 0 && std::string(target.data(), std::size_t(length)) == path) return link;
    ::unlink(linkBytes.constData());
    // If the link cannot be made, the decoded text is returned, with its invalid bytes replaced,
    // and FFmpeg then finds no file.
    return ::symlink(path.c_str(), linkBytes.constData()) == 0 ? link : text;
}

} // namespace lumora
