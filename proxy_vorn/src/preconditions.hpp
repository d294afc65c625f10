#pragma once

#include "http_request.hpp"

#include <ctime>
#include <optional>

namespace lumora::proxy {

// Conditional request headers (RFC 7232) and "If-Range" for a file known by its modification
// time. Files carry no entity tag, so a listed tag never matches; "*" matches any file.
class Preconditions {
public:
    enum class Decision { proceed, notModified, preconditionFailed };

    // `modified` is absent when the file has no usable modification time (the epoch).
    Preconditions(const HttpRequest& request, std::optional<std::time_t> modified)
        : _request(request), _modified(modified)
    {
    }

    // If-Match / If-Unmodified-Since, then If-None-Match / If-Modified-Since.
    Decision evaluate() const;
    // If-Modified-Since alone, as for a folder listing.
    bool notModifiedSince() const;
    // Whether a "Range" header applies given "If-Range".
    bool rangeApplies() const;

private:
    enum class Result { none, yes, no };
    Result _ifMatch() const;
    Result _ifUnmodifiedSince() const;
    Result _ifNoneMatch() const;
    Result _ifModifiedSince() const;
    bool _isGetOrHead() const;

    const HttpRequest& _request;
    std::optional<std::time_t> _modified;
};

} // namespace lumora::proxy
