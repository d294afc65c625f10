#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace lumora::proxy {

// Media types by file name extension: a small built-in table for the web's own formats, then
// the system's shared-mime-info globs (first, highest weight wins), or, where those are
// missing, the mime.types files. Text types get "; charset=utf-8".
class MimeTypes {
public:
    static MimeTypes loadSystem();
    // For tests: only the built-in table plus a globs2-format text.
    static MimeTypes fromGlobs(std::string_view globsText);

    // `extension` with its dot (".mp4"); exact case first, then lower case; "" when unknown.
    std::string_view typeByExtension(std::string_view extension) const;

private:
    MimeTypes();
    void _addGlobs(std::string_view text);
    void _addMimeTypesFile(std::string_view text);
    void _set(std::string_view extension, std::string_view type, bool keepExisting);

    std::unordered_map<std::string, std::string> _exact;
    std::unordered_map<std::string, std::string> _lower;
};

} // namespace lumora::proxy
