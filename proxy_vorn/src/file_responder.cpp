/*
 * Turns a request for a file-system path into a Reply: a redirect, an error status, a directory
 * listing or file content. The first serve() opens the path and hands over to the second, which a
 * caller with an already opened handle can call directly. For content, the preconditions are
 * evaluated first, then the type is found by extension or by sniffing, then the Range header is
 * applied. The body is laid out as file ranges and text pieces on a reply that owns the
 * descriptor, and Content-Length is summed to match them.
 */
#include "file_responder.hpp"

#include "byte_ranges.hpp"
#include "content_sniffer.hpp"
#include "folder_listing.hpp"
#include "http_date.hpp"
#include "preconditions.hpp"
#include "system_path.hpp"
#include "url_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace lumora::proxy {
namespace http = boost::beast::http;
namespace {

constexpr std::string_view indexPage = "/index.html";

// Maps an errno from opening or fstat to a status; any value not listed becomes 500.
Reply openFailure(int error)
{
    // A name longer than the system takes names nothing there.
    if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG) {
        return Reply::error(404, "404 page not found");
    }
    if (error == EACCES || error == EPERM) return Reply::error(403, "403 Forbidden");
    return Reply::error(500, "500 Internal Server Error");
}

// A zero timestamp, or one http_date cannot format, counts as unknown: the reply then carries no
// Last-Modified and the preconditions get no date.
std::optional<std::time_t> modificationTime(const struct stat& status)
{
    if (status.st_mtim.tv_sec == 0 && status.st_mtim.tv_nsec == 0) return std::nullopt;
    if (!http_date::representable(status.st_mtim.tv_sec)) return std::nullopt;
    return status.st_mtim.tv_sec;
}

// A 301 to the escaped path. The raw query is appended unchanged after '?', and left off when it
// is empty.
Reply redirect(std::string_view path, std::string_view rawQuery)
{
    Reply reply = Reply::empty(301);
    std::string location = url_path::escapePath(path);
    if (!rawQuery.empty()) {
        location += '?';
        location += rawQuery;
    }
    reply.set("Location", std::move(location));
    return reply;
}

Reply notModified(std::optional<std::time_t> modified)
{
    Reply reply = Reply::empty(304);
    if (modified) reply.set("Last-Modified", http_date::format(*modified));
    return reply;
}

// Sixty hex digits, each from the low four bits of one draw of a 64-bit Mersenne Twister seeded
// once per thread; thread_local keeps threads from sharing its state.
std::string boundary()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(60, '0');
    for (char& c : text) c = digits[random() & 15];
    return text;
}

} // namespace

Reply FileResponder::serve(const HttpRequest& request, std::string_view urlPath, std::string_view rawQuery,
                           const std::string& filePath) const
{
    FileHandle file;
    // An /index.html URL is never opened: error 0 and an empty handle are passed on, and the
    // second overload redirects before it uses either.
    int error = urlPath.ends_with(indexPage) ? 0 : system_path::open(filePath, file);
    return serve(request, urlPath, rawQuery, filePath, std::move(file), error);
}

Reply FileResponder::serve(const HttpRequest& request, std::string_view urlPath, std::string_view rawQuery,
                           const std::string& filePath, FileHandle file, int openError) const
{
    if (urlPath.ends_with(indexPage)) {
        // Keeps the slash before index.html: for "/a/index.html" (13 bytes) it takes 13 − 11 + 1 =
        // 3 bytes, "/a/".
        return redirect(urlPath.substr(0, urlPath.size() - indexPage.size() + 1), rawQuery);
    }
    if (openError != 0) return openFailure(openError);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return openFailure(errno);
    std::string_view name = url_path::baseName(filePath);

    if (S_ISDIR(status.st_mode)) {
        // A directory is served only under a URL ending in '/'; otherwise the client is redirected
        // to that form, with the query kept.
        if (!urlPath.ends_with('/')) return redirect(std::string(urlPath) + "/", rawQuery);
        FileHandle index;
        struct stat indexStatus {};
        // When index.html opens and stats, it replaces the directory in file, status and name, so
        // its type comes from its own extension. If it is itself a directory, that one is listed
        // below.
        if (system_path::open(filePath + std::string(indexPage), index) == 0
            && ::fstat(index.get(), &indexStatus) == 0) {
            file = std::move(index);
            status = indexStatus;
            name = indexPage.substr(1);
        }
    }

    std::optional<std::time_t> modified = modificationTime(status);
    if (S_ISDIR(status.st_mode)) {
        // A listing honours only the modified-since check, and its 304 carries no Last-Modified.
        if (Preconditions(request, modified).notModifiedSince()) return Reply::empty(304);
        auto page = FolderListing::html(file.get());
        if (!page) return Reply::error(500, "Error reading directory");
        Reply reply = Reply::text(200, std::move(*page), "text/html; charset=utf-8");
        if (modified) reply.set("Last-Modified", http_date::format(*modified));
        return reply;
    }
    return _serveContent(request, std::move(file), name, static_cast<std::uint64_t>(status.st_size), modified);
}

Reply FileResponder::_serveContent(const HttpRequest& request, FileHandle file, std::string_view name,
                                   std::uint64_t size, std::optional<std::time_t> modified) const
{
    Preconditions preconditions(request, modified);
    switch (preconditions.evaluate()) {
    case Preconditions::Decision::notModified: return notModified(modified);
    case Preconditions::Decision::preconditionFailed: {
        Reply reply = Reply::empty(412);
        if (modified) reply.set("Last-Modified", http_date::format(*modified));
        return reply;
    }
    case Preconditions::Decision::proceed: break;
    }

    std::string contentType = _contentType(file.get(), name);
    std::string_view rangeHeader;
    if (auto found = request.find(http::field::range); found != request.end()) {
        rangeHeader = found->value();
    }
    // When the preconditions rule the range out, the header is dropped and the whole file goes
    // out.
    if (!rangeHeader.empty() && !preconditions.rangeApplies()) rangeHeader = {};
    ByteRanges ranges = ByteRanges::parse(rangeHeader, size);
    if (ranges.outcome == ByteRanges::Outcome::invalid || ranges.outcome == ByteRanges::Outcome::unsatisfiable) {
        // The current length, so that the client can ask again for what exists.
        Reply reply = Reply::error(
            416, ranges.outcome == ByteRanges::Outcome::invalid ? "invalid range" : "invalid range: failed to overlap");
        reply.set("Content-Range", "bytes */" + std::to_string(size));
        return reply;
    }
    // For example, size 100 with ranges 0-79 and 20-99 sums to 160 > 100, so the ranges are
    // cleared and the plain full body is sent.
    std::uint64_t requested = 0;
    for (const auto& range : ranges.ranges) requested += range.length;
    if (requested > size) ranges.ranges.clear(); // overlapping ranges asking for more than it all

    Reply reply;
    reply.file = std::move(file);
    if (modified) reply.set("Last-Modified", http_date::format(*modified));
    reply.set("Accept-Ranges", "bytes");
    std::uint64_t sendSize = size;
    if (ranges.ranges.empty()) {
        reply.set("Content-Type", contentType);
        reply.addFileRange(0, size);
    } else if (ranges.ranges.size() == 1) {
        const auto& range = ranges.ranges.front();
        reply.status = 206;
        reply.set("Content-Type", contentType);
        reply.set("Content-Range", range.contentRange(size));
        reply.addFileRange(range.start, range.length);
        sendSize = range.length;
    } else {
        std::string separator = boundary();
        reply.status = 206;
        reply.set("Content-Type", "multipart/byteranges; boundary=" + separator);
        sendSize = 0;
        bool first = true;
        for (const auto& range : ranges.ranges) {
            std::string head = first ? "--" : "\r\n--";
            first = false;
            head += separator;
            head += "\r\nContent-Range: " + range.contentRange(size);
            head += "\r\nContent-Type: " + contentType + "\r\n\r\n";
            sendSize += head.size() + range.length;
            reply.addText(std::move(head));
            reply.addFileRange(range.start, range.length);
        }
        std::string tail = "\r\n--" + separator + "--\r\n";
        sendSize += tail.size();
        reply.addText(std::move(tail));
    }
    reply.set("Content-Length", std::to_string(sendSize));
    return reply;
}

// The extension decides when the type table knows it; only otherwise are up to sniffLength bytes
// read from offset 0 with pread, which leaves the descriptor's offset alone. A failed read or an
// empty file sniffs as empty data, giving "text/plain; charset=utf-8".
std::string FileResponder::_contentType(int fd, std::string_view name) const
{
    std::string_view known = _mimeTypes.typeByExtension(url_path::extension(name));
    if (!known.empty()) return std::string(known);
    char head[content_sniffer::sniffLength];
    ssize_t length = ::pread(fd, head, sizeof head, 0);
    return std::string(content_sniffer::detect({head, length > 0 ? static_cast<std::size_t>(length) : 0}));
}

} // namespace lumora::proxy
