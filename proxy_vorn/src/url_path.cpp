/*
 * Implements the text-level path helpers: percent decoding and escaping, lexical cleaning and
 * joining, containment and ".." checks, last-element and extension lookup, and HTML escaping.
 * `clean` does the core work, and `join` and `cleanRequestPath` both pass their result through it.
 * None of these functions touch the file system. All of them work byte by byte, so multi-byte
 * characters pass through decoding and cleaning unchanged and are escaped one byte at a time.
 */
#include "url_path.hpp"

#include <vector>

namespace lumora::proxy::url_path {
namespace {

// Maps one hex digit of either case to 0–15, and anything else to -1 so the caller can reject the
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes `escapePath` copies as they are: ASCII letters, digits and the listed punctuation;
// every other byte, including each byte of a non-ASCII character, gets escaped.
bool staysInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@': return true;
    default: return false;
    }
}

} // namespace

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two more bytes after it; "ab%4" ends here with nothing rather than a partial
        // result.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "%2F" gives high 2 and low 15, which makes byte 47 ("/"); the index then
        // skips the two digits.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string escapePath(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (staysInPath(c)) {
            out += static_cast<char>(c);
        } else {
            // Each escaped byte becomes "%" plus two upper-case hex digits, so "a b" becomes
            // "a%20b".
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string clean(std::string_view path)
{
    if (path.empty()) return ".";
    // A rooted path keeps its "/" and drops ".." at the root; a relative path keeps any ".." it
    // cannot resolve.
    const bool rooted = path.front() == '/';
    // Every request cleans its path more than once: the thread keeps the list's room.
    thread_local std::vector<std::string_view> elements;
    elements.clear();
    // Counts the ".." kept at the front of `elements`, so a later ".." pops only real names and
    // never one of these.
    std::size_t leadingDotDots = 0; // ".." that cannot be resolved in a relative path
    std::size_t start = 0;
    // Using "<=" lets the last element be read when no "/" follows it; `start = end + 1` then goes
    // past the end and stops the loop. A trailing "/" yields an empty element, which is skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view element = path.substr(start, end - start);
        start = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            // Traces: "/a/./b/../c//" keeps a, b, pops b for "..", keeps c and gives "/a/c".
            // "../x/.." keeps "..", pushes x, pops x and gives "..". "/.." gives "/".
            if (elements.size() > leadingDotDots) {
                elements.pop_back();
            } else if (!rooted) {
                elements.push_back(element);
                ++leadingDotDots;
            }
            continue;
        }
        elements.push_back(element);
    }
    std::string out;
    out.reserve(path.size() + 1);
    if (rooted) out += '/';
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += '/';
        out += elements[i];
    }
    // The views in `elements` point into `path` and are only read during this call; clearing at
    // the next call drops them.
    if (elements.capacity() > 256) elements = {}; // a path of thousands of elements
    // Only a relative path can end up with no elements and no leading "/", as in "a/..".
    if (out.empty()) return ".";
    return out; // returned in place, not copied
}

std::string cleanRequestPath(std::string_view path)
{
    if (path.empty()) return "/";
    // A relative request path is rooted before cleaning, so "a/../.." gives "/" and never climbs
    // above the root.
    std::string cleaned = path.front() == '/' ? clean(path) : clean("/" + std::string(path));
    // The cleaned path has lost its final "/", so it is put back: "a/b/" gives "/a/b/". The root
    // is left as "/", not "//".
    if (path.back() == '/' && cleaned != "/") cleaned += '/';
    return cleaned;
}

std::string join(std::string_view folder, std::string_view relative)
{
    if (folder.empty() && relative.empty()) return "";
    // With only one part given, that part is just cleaned; an empty folder does not add a leading
    // "/".
    if (folder.empty()) return clean(relative);
    if (relative.empty()) return clean(folder);
    std::string joined(folder);
    joined += '/';
    // A `relative` that begins with "/" stays under the folder, because cleaning collapses the
    // doubled slash: "videos" and "/x.mp4" give "videos/x.mp4".
    joined += relative;
    return clean(joined);
}

bool containsDotDot(std::string_view path)
{
    // A quick scan for the two dots skips the split for most paths; "a..b" passes this check but
    // holds no ".." element.
    if (path.find("..") == std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Backslash also separates here, so "a\..\b" counts as containing "..".
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool isInside(std::string_view folder, std::string_view path)
{
    // Under the root, every rooted path is inside; under ".", every relative path is inside unless
    // it begins by climbing.
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (folder == ".") {
        return !path.empty() && path.front() != '/' && path != ".." && !path.starts_with("../");
    }
    if (!path.starts_with(folder)) return false;
    // The match must end at an element boundary, so "/videos2" is not inside "/videos".
    return path.size() == folder.size() || path[folder.size()] == '/';
}

std::string_view baseName(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return path;
    if (path.size() == 1) return "";
    return path.substr(slash + 1);
}

std::string_view extension(std::string_view path)
{
    // The scan goes backwards and stops at the first "/", so "a.d/b" has no extension; "b.tar.gz"
    // gives ".gz".
    for (std::size_t i = path.size(); i > 0; --i) {
        if (path[i - 1] == '/') return {};
        if (path[i - 1] == '.') return path.substr(i - 1);
    }
    return {};
}

std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Quotes become numeric entities, so the result is safe inside attribute values with
        // either quote.
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace lumora::proxy::url_path
