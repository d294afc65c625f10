/*
 * Decides conditional requests using only a file's modification time. Each header helper returns
 * none when its header is absent, empty or unusable. evaluate combines the helpers in the standard
 * order: If-Match, or else If-Unmodified-Since, can fail with 412, and then If-None-Match, or else
 * If-Modified-Since, can give 304. Entity tags are parsed only to tell "*" from a list of tags.
 */
#include "preconditions.hpp"

#include "http_date.hpp"

#include <string_view>

namespace lumora::proxy {
namespace http = boost::beast::http;
namespace {

std::string_view trimLeft(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The first entity tag of `text` (W/"x" or "x") and what follows it; empty when malformed.
std::pair<std::string_view, std::string_view> scanTag(std::string_view text)
{
    text = trimLeft(text);
    std::size_t start = text.starts_with("W/") ? 2 : 0;
    // After an optional W/, the text must start with a quote and hold at least one more character.
    if (text.size() < start + 2 || text[start] != '"') return {};
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') return {text.substr(0, i + 1), text.substr(i + 1)};
        // Any byte outside these ranges before the closing quote makes the tag malformed.
        if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
    }
    return {};
}

// Whether a tag list holds "*" before anything malformed; a listed tag matches nothing here.
enum class TagList { star, noMatch, malformed };
TagList scanTagList(std::string_view list)
{
    while (true) {
        list = trimLeft(list);
        while (!list.empty() && (list.back() == ' ' || list.back() == '\t')) list.remove_suffix(1);
        if (list.empty()) return TagList::noMatch;
        if (list.front() == ',') {
            list.remove_prefix(1);
            continue;
        }
        // "*" counts wherever a tag could start, so "\"a\", *" gives star.
        if (list.front() == '*') return TagList::star;
        auto [tag, rest] = scanTag(list);
        // Text after a tag that is neither a comma nor another tag, as in "\"a\" x", makes the
        // whole list malformed.
        if (tag.empty()) return TagList::malformed;
        list = rest;
    }
}

} // namespace

Preconditions::Decision Preconditions::evaluate() const
{
    Result match = _ifMatch();
    if (match == Result::none) match = _ifUnmodifiedSince();
    // Only a failed If-Match or If-Unmodified-Since gives 412 here, and If-Unmodified-Since is
    // ignored whenever If-Match is present.
    if (match == Result::no) return Decision::preconditionFailed;
    switch (_ifNoneMatch()) {
    // "*" matches any existing file, so the condition fails: 304 for GET and HEAD, 412 for other
    // methods.
    case Result::no: return _isGetOrHead() ? Decision::notModified : Decision::preconditionFailed;
    case Result::none:
        if (_ifModifiedSince() == Result::no) return Decision::notModified;
        break;
    // A tag list never matches, so the request proceeds and If-Modified-Since goes unread.
    case Result::yes: break;
    }
    return Decision::proceed;
}

bool Preconditions::notModifiedSince() const
{
    return _ifModifiedSince() == Result::no;
}

bool Preconditions::rangeApplies() const
{
    if (!_isGetOrHead()) return true;
    auto found = _request.find(http::field::if_range);
    if (found == _request.end() || found->value().empty()) return true;
    std::string_view value = found->value();
    // A tag in If-Range never matches, so the full file is sent instead of the range.
    if (!scanTag(value).first.empty()) return false; // no tag of ours matches
    if (!_modified) return false;
    auto date = http_date::parse(value);
    // The dates must be exactly equal; an unparseable date also leads to the full file.
    return date && *date == *_modified;
}

Preconditions::Result Preconditions::_ifMatch() const
{
    auto found = _request.find(http::field::if_match);
    if (found == _request.end() || found->value().empty()) return Result::none;
    return scanTagList(found->value()) == TagList::star ? Result::yes : Result::no;
}

Preconditions::Result Preconditions::_ifUnmodifiedSince() const
{
    auto found = _request.find(http::field::if_unmodified_since);
    if (found == _request.end() || found->value().empty() || !_modified) return Result::none;
    auto date = http_date::parse(found->value());
    if (!date) return Result::none;
    return *_modified <= *date ? Result::yes : Result::no;
}

Preconditions::Result Preconditions::_ifNoneMatch() const
{
    auto found = _request.find(http::field::if_none_match);
    if (found == _request.end() || found->value().empty()) return Result::none;
    return scanTagList(found->value()) == TagList::star ? Result::no : Result::yes;
}

Preconditions::Result Preconditions::_ifModifiedSince() const
{
    if (!_isGetOrHead()) return Result::none;
    auto found = _request.find(http::field::if_modified_since);
    if (found == _request.end() || found->value().empty() || !_modified) return Result::none;
    auto date = http_date::parse(found->value());
    if (!date) return Result::none;
    // The file counts as not modified when its time is at or before the header date: times 1000
    // and 1000 give no, and so 304.
    return *_modified <= *date ? Result::no : Result::yes;
}

bool Preconditions::_isGetOrHead() const
{
    return _request.method() == http::verb::get || _request.method() == http::verb::head;
}

} // namespace lumora::proxy
