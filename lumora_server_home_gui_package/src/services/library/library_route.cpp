/*
 * Serves the library's tree as JSON on the web port. `answer` checks the method and parses the
 * target under `/library`. It then picks either the whole list of videos (`all`) or one folder's
 * listing chosen by the `folder` query; anything else gets a 404. The JSON is written by hand with
 * small append helpers over a tree snapshot. The whole list is kept between requests, rebuilt only
 * when the tree's version changes and gzipped at most once per version, while folder listings are
 * built and packed on each request.
 */
#include "services/library/library_route.hpp"

#include <charconv>
#include <cstdio>

#include <QTcpSocket>

#include "services/library/library_response.hpp"
#include "services/library/library_service.hpp"
#include "services/library/relative_path.hpp"
#include "web_port/http_compression.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

namespace {

void appendString(QByteArray& out, std::string_view text)
{
    out += '"';
    // Runs that need no escape go in whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the unescaped run that ends before this byte; `run` then points just past it.
        out.append(text.data() + run, qsizetype(i - run));
        run = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        }
    }
    // The last run after the final escape, or all of `text` when nothing needed escaping.
    out.append(text.data() + run, qsizetype(text.size() - run));
    out += '"';
}

void appendNumber(QByteArray& out, std::int64_t number)
{
    // An int64 needs at most 20 characters (a sign and 19 digits), so 24 always fits.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    out.append(digits, qsizetype(end - digits));
}

void appendVideo(QByteArray& out, const LibraryTreeSnapshot::Video& video)
{
    out += "{\"path\":";
    appendString(out, video.path);
    out += ",\"name\":";
    appendString(out, video.name());
    out += ",\"size\":";
    appendNumber(out, video.size);
    out += ",\"modified\":";
    appendNumber(out, video.modified);
    out += ",\"added\":";
    appendNumber(out, video.added);
    out += '}';
}

} // namespace

LibraryRoute::LibraryRoute(LibraryService& library) : _library(library) {}

QByteArray LibraryRoute::folderJson(const LibraryTreeSnapshot& tree, const std::string& folder)
{
    // A folder the tree does not hold is listed as empty; it is static so the pointer outlives the
    // call.
    static const LibraryTreeSnapshot::Folder empty;
    const LibraryTreeSnapshot::Folder* shown = tree.folder(folder);
    if (!shown) shown = &empty;
    QByteArray out;
    // Only a size hint: 256 bytes plus a guessed 160 per entry.
    out.reserve(qsizetype(256) + qsizetype(160) * qsizetype(shown->folders.size() + shown->videos.size()));
    out += "{\"version\":" + QByteArray::number(qulonglong(tree.version)) + ",\"folder\":";
    appendString(out, folder);
    out += ",\"folders\":[";
    for (std::size_t i = 0; i < shown->folders.size(); ++i) {
        const std::string& path = shown->folders[i];
        const auto summary = tree.summary(path);
        if (i) out += ',';
        out += "{\"name\":";
        // The last path segment: "a/b" gives "b". For a top-level "films", rfind gives npos, npos
        // + 1 wraps to 0, and the whole path is the name.
        appendString(out, std::string_view(path).substr(path.rfind('/') + 1));
        out += ",\"path\":";
        appendString(out, path);
        out += ",\"videos\":" + QByteArray::number(qulonglong(summary.videos));
        out += ",\"modified\":" + QByteArray::number(qint64(summary.newest)) + '}';
    }
    out += "],\"videos\":[";
    for (std::size_t i = 0; i < shown->videos.size(); ++i) {
        if (i) out += ',';
        appendVideo(out, shown->videos[i]);
    }
    out += "]}";
    return out;
}

// Every video of the tree, in the order `allVideos` gives them, with the tree's version.
QByteArray LibraryRoute::allJson(const LibraryTreeSnapshot& tree)
{
    const auto& videos = tree.allVideos();
    QByteArray out;
    out.reserve(qsizetype(64) + qsizetype(160) * qsizetype(videos.size()));
    out += "{\"version\":" + QByteArray::number(qulonglong(tree.version)) + ",\"videos\":[";
    for (std::size_t i = 0; i < videos.size(); ++i) {
        if (i) out += ',';
        appendVideo(out, *videos[i]);
    }
    out += "]}";
    return out;
}

void LibraryRoute::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    // HEAD is answered like GET, but `withBody` false leaves the body out.
    if (head.method() != "GET" && head.method() != "HEAD") return HttpResponse::onlyGetAndHead().send(socket);
    const bool withBody = head.method() == "GET";
    const bool gzip = HttpCompression::acceptsGzip(head);
    const auto target = RequestTarget::parse(head.target());
    // A target that does not parse, or has nothing under the prefix, ends in a 404.
    const auto segments = target ? target->segmentsUnder(kPrefix) : std::nullopt;
    const auto notFound = [&] { LibraryResponse::text("404 Not Found", "Not found.").send(socket, withBody); };
    if (!segments) return notFound();
    const auto& tree = _library.tree();
    // Exactly one segment "all": "/library/all".
    if (*segments == QStringList{QStringLiteral("all")}) {
        // Rebuilt when empty or when the tree's version moved. The packed copy is dropped with it,
        // so an old gzip is never sent. The empty check covers a first tree that is still at
        // version 0.
        if (_allPlain.isEmpty() || _allVersion != tree->version) {
            _allPlain = allJson(*tree);
            _allPacked.clear();
            _allVersion = tree->version;
        }
        // Packed lazily, only once a client that takes gzip asks.
        if (gzip && _allPacked.isEmpty()) _allPacked = HttpCompression::gzip(_allPlain);
        return LibraryResponse::json(_allPlain, gzip ? _allPacked : QByteArray()).send(socket, withBody);
    }
    // "/library" and "/library/" list a folder.
    if (!segments->isEmpty() && *segments != QStringList{QString()}) return notFound();
    // No `folder` query means the empty path, which is the top level.
    const auto folder =
        RelativePath::fromText(target->queryValue(QStringLiteral("folder")).value_or(QString()).toStdString());
    // The top level always lists, even before the tree is read (it is empty then); any other
    // folder must be in the tree.
    if (!folder || (!folder->empty() && !tree->folder(*folder))) return notFound();
    const QByteArray plain = folderJson(*tree, *folder);
    // Folder listings are built and packed anew on every request.
    LibraryResponse::json(plain, gzip ? HttpCompression::gzip(plain) : QByteArray()).send(socket, withBody);
}

} // namespace lumora
