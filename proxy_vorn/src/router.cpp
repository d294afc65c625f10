/*
 * Classifies a request target against one path prefix. route splits off the query, reduces an
 * absolute-form target to its path, then percent-decodes and cleans it. From that it chooses
 * redirect, handler or not found. "*" and undecodable targets get kinds of their own.
 */
#include "router.hpp"

#include "url_path.hpp"

namespace lumora::proxy {
namespace {

// The path part of an absolute-form target ("http://host/path"); nothing for other forms.
std::optional<std::string_view> pathOfAbsoluteForm(std::string_view target)
{
    std::size_t colon = target.find("://");
    // A target starting with "://" has no scheme and is malformed.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (char c : target.substr(0, colon)) {
        bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
                          || c == '-' || c == '.';
        if (!schemeChar) return std::nullopt;
    }
    std::string_view rest = target.substr(colon + 3);
    std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
}

std::string withQuery(std::string location, std::string_view rawQuery)
{
    if (!rawQuery.empty()) {
        location += '?';
        location += rawQuery;
    }
    return location;
}

} // namespace

Router::Route Router::route(std::string_view target) const
{
    Route route;
    if (target == "*") {
        route.kind = Route::Kind::serverWide;
        return route;
    }
    std::string_view rawPath = target;
    // Only the first '?' splits, so the query keeps any later ones.
    if (std::size_t question = target.find('?'); question != std::string_view::npos) {
        rawPath = target.substr(0, question);
        route.rawQuery = std::string(target.substr(question + 1));
    }
    if (!rawPath.starts_with('/')) {
        auto path = pathOfAbsoluteForm(rawPath);
        if (!path) {
            route.kind = Route::Kind::malformed;
            return route;
        }
        rawPath = *path;
    }
    auto decoded = url_path::percentDecode(rawPath);
    if (!decoded) {
        route.kind = Route::Kind::malformed;
        return route;
    }
    std::string cleaned = url_path::cleanRequestPath(*decoded);

    // With prefix "/video/", a request for "/video" is redirected to "/video/", keeping the query.
    if (!_covers(cleaned) && _prefix.ends_with('/') && cleaned + "/" == _prefix) {
        route.kind = Route::Kind::redirect;
        route.location = withQuery(url_path::escapePath(cleaned + "/"), route.rawQuery);
    } else if (cleaned != *decoded) {
        route.kind = Route::Kind::redirect;
        route.location = withQuery(url_path::escapePath(cleaned), route.rawQuery);
    } else if (_covers(cleaned)) {
        route.kind = Route::Kind::handler;
    } else {
        route.kind = Route::Kind::notFound;
    }
    // For handler routes the cleaned path equals the decoded one, so the handler gets the cleaned
    // path.
    route.path = std::move(*decoded);
    return route;
}

bool Router::_covers(std::string_view path) const
{
    // A prefix with a trailing slash covers everything beneath it; one without covers only itself.
    if (_prefix.ends_with('/')) return path.starts_with(_prefix);
    return path == _prefix;
}

} // namespace lumora::proxy
