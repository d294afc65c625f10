#pragma once

#include "http_request.hpp"
#include "log.hpp"
#include "reply.hpp"
#include "router.hpp"
#include "video_handler.hpp"

namespace lumora::proxy {

// Everything a connection asks of the program: one reply per request.
class ProxyService {
public:
    ProxyService(Log& log, Router router, VideoHandler handler)
        : _log(log), _router(std::move(router)), _handler(std::move(handler))
    {
    }

    Reply respond(const HttpRequest& request) const;

    // The longest request target answered; a longer one gets 414.
    static constexpr std::size_t targetLimit = std::size_t{8} * 1024;

    // The answer to a request that could not be read, sent before the connection closes.
    static Reply unreadable(unsigned status, std::string_view detail = {});

private:
    Log& _log;
    Router _router;
    VideoHandler _handler;
};

} // namespace lumora::proxy
