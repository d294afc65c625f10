/*
 * Maps file name extensions to media types. The constructor seeds a built-in web table. loadSystem
 * then adds either the first globs2 file that opens, in which case no mime.types file is read, or
 * every mime.types file that opens. Each entry goes through _set. _set drops types without a
 * slash, gives text types a UTF-8 charset, and stores both an exact-case key and a lower-cased
 * key. typeByExtension tries those two maps in that order.
 */
#include "mime_types.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace lumora::proxy {
namespace {

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields nothing, and the caller moves on to the next path.
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        // A trailing separator gives an empty last piece: "a:b:" splits into "a", "b", "".
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

template <class Visit>
void forEachLine(std::string_view text, Visit visit)
{
    for (std::string_view line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        visit(line);
    }
}

} // namespace

MimeTypes::MimeTypes()
{
    // Globs2 entries never replace these, because they are added with keepExisting, but a
    // mime.types line for the same extension does replace them.
    static constexpr std::pair<std::string_view, std::string_view> builtIn[] = {
        {".avif", "image/avif"},
        {".css", "text/css; charset=utf-8"},
        {".gif", "image/gif"},
        {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".wasm", "application/wasm"},
        {".webp", "image/webp"},
        {".xml", "text/xml; charset=utf-8"},
    };
    for (const auto& [extension, type] : builtIn) {
        _exact.emplace(extension, type);
        _lower.emplace(extension, type);
    }
}

MimeTypes MimeTypes::loadSystem()
{
    MimeTypes types;
    for (const char* path : {"/usr/local/share/mime/globs2", "/usr/share/mime/globs2"}) {
        if (auto text = readFile(path)) {
            types._addGlobs(*text);
            return types;
        }
    }
    for (const char* path :
         {"/etc/mime.types", "/etc/apache2/mime.types", "/etc/apache/mime.types", "/etc/httpd/conf/mime.types"}) {
        // Files are layered in list order, so a later file overrides an earlier one.
        if (auto text = readFile(path)) types._addMimeTypesFile(*text);
    }
    return types;
}

MimeTypes MimeTypes::fromGlobs(std::string_view globsText)
{
    MimeTypes types;
    types._addGlobs(globsText);
    return types;
}

std::string_view MimeTypes::typeByExtension(std::string_view extension) const
{
    if (extension.empty()) return {};
    // The returned view points into the stored value and stays valid as long as this object does.
    if (auto found = _exact.find(std::string(extension)); found != _exact.end()) {
        return found->second;
    }
    if (auto found = _lower.find(lowerCase(extension)); found != _lower.end()) {
        return found->second;
    }
    return {};
}

// Lines "weight:type:*.ext[:flags]", highest weight first.
void MimeTypes::_addGlobs(std::string_view text)
{
    forEachLine(text, [this](std::string_view line) {
        auto fields = split(line, ':');
        // "50:video/mp4:*.mp4" splits into weight, type and pattern. Any fourth field of flags is
        // ignored, and a pattern shorter than three characters is skipped.
        if (fields.size() < 3 || fields[0].empty() || fields[2].size() < 3) return;
        if (fields[0][0] == '#' || fields[2][0] != '*' || fields[2][1] != '.') return;
        // Dropping the star keeps the dot: "*.mp4" becomes ".mp4".
        std::string_view extension = fields[2].substr(1);
        // A pattern with more glob characters, such as "*.[ch]", names no single extension.
        if (extension.find_first_of("?*[") != std::string_view::npos) return;
        // Passing keepExisting is what lets the first line for an extension stand against later
        // lines.
        _set(extension, fields[1], true);
    });
}

// Lines "type ext ext ..."; a later line wins.
void MimeTypes::_addMimeTypesFile(std::string_view text)
{
    forEachLine(text, [this](std::string_view line) {
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        std::vector<std::string_view> words;
        std::size_t start = 0;
        while (start < line.size()) {
            start = line.find_first_not_of(" \t", start);
            if (start == std::string_view::npos) break;
            std::size_t end = line.find_first_of(" \t", start);
            if (end == std::string_view::npos) end = line.size();
            words.push_back(line.substr(start, end - start));
            start = end;
        }
        // "video/mp4 mp4 mp4v" sets ".mp4" and ".mp4v"; a line holding only a type sets nothing.
        for (std::size_t i = 1; i < words.size(); ++i) {
            _set("." + std::string(words[i]), words[0], false);
        }
    });
}

void MimeTypes::_set(std::string_view extension, std::string_view type, bool keepExisting)
{
    std::string key(extension);
    if (keepExisting && _exact.contains(key)) return;
    std::string value(type);
    if (value.find('/') == std::string::npos) return;
    if (value.starts_with("text/") && value.find("charset=") == std::string::npos) {
        // "text/plain" becomes "text/plain; charset=utf-8"; a type that already names a charset is
        // kept as it is.
        value += "; charset=utf-8";
    }
    _lower[lowerCase(key)] = value;
    _exact[std::move(key)] = std::move(value);
}

} // namespace lumora::proxy
