/*
 * Limits SSDP searches and HTTP requests in one-second windows, a separate one for each kind, per
 * address and for all together, and checks that SUBSCRIBE callbacks point back at the subscriber.
 */
#include "services/media_server/device/request_guard.hpp"

namespace lumora {

bool RequestGuard::_allow(Window& window, const std::string& from, Clock::time_point now, std::size_t perAddress,
                          std::size_t inAll)
{
    // Windows are fixed, not sliding: every count restarts once a second has passed since the
    // window began.
    if (now - window.start >= std::chrono::seconds(1)) {
        window.start = now;
        window.all = 0;
        window.perAddress.clear();
    }
    if (window.all >= inAll) return false;
    std::size_t& mine = window.perAddress[from];
    if (mine >= perAddress) return false;
    // Counting only after both checks pass means refused calls never count, so with 20 per address
    // the 21st search in one window is refused.
    ++mine;
    ++window.all;
    return true;
}

bool RequestGuard::allowSearch(const std::string& from, Clock::time_point now)
{
    return _allow(_searches, from, now, kSearchesPerAddress, kSearchesInAll);
}

bool RequestGuard::allowRequest(const std::string& from, Clock::time_point now)
{
    return _allow(_requests, from, now, kRequestsPerAddress, kRequestsInAll);
}

bool RequestGuard::callbackAllowed(std::string_view callback, std::string_view subscriber)
{
    bool any = false;
    std::size_t at = 0;
    while ((at = callback.find('<', at)) != std::string_view::npos) {
        const std::size_t end = callback.find('>', at);
        if (end == std::string_view::npos) return false;
        std::string_view url = callback.substr(at + 1, end - at - 1);
        at = end + 1;
        constexpr std::string_view scheme = "http://";
        if (url.substr(0, scheme.size()) != scheme) return false;
        url.remove_prefix(scheme.size());
        std::string_view host = url.substr(0, url.find_first_of(":/"));
        if (host.size() > 2 && host.front() == '[') return false;
        if (host != subscriber) return false;
        any = true;
    }
    return any;
}

} // namespace lumora
