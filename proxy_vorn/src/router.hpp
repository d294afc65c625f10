#pragma once

#include <string>
#include <string_view>

namespace lumora::proxy {

// Routes request targets to the one handler registered under a URL path prefix. A prefix
// ending in "/" covers its subtree and its form without the "/" is redirected to it; any other
// prefix covers only itself. Paths with "." or ".." elements or repeated "/" are redirected to
// their cleaned form first; paths are compared decoded.
class Router {
public:
    struct Route {
        enum class Kind {
            handler, // `path` is served by the handler
            redirect, // 301 to `location`
            notFound, // 404 "404 page not found"
            serverWide, // "*" (OPTIONS *)
            malformed // the target cannot be read as a URL
        };
        Kind kind = Kind::notFound;
        std::string path; // decoded
        std::string rawQuery; // without "?"
        std::string location;
    };

    explicit Router(std::string prefix) : _prefix(std::move(prefix)) {}

    Route route(std::string_view target) const;
    const std::string& prefix() const { return _prefix; }

private:
    bool _covers(std::string_view path) const;

    std::string _prefix;
};

} // namespace lumora::proxy
