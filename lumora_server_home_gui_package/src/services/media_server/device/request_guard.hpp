#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumora {

// The TV media server's limits against a broken or hostile control point: how many SSDP searches
// and HTTP requests one address (and all together) may make per second, how large a SOAP body may
// be, and where event notifications may go (only back to the subscriber's own address).
class RequestGuard {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kSearchesPerAddress = 20;
    static constexpr std::size_t kSearchesInAll = 200;
    static constexpr std::size_t kRequestsPerAddress = 2000;
    static constexpr std::size_t kRequestsInAll = 20000;
    // A Browse or Search is well under 4 KiB; 64 KiB leaves room for any honest control point.
    static constexpr std::size_t kMaxSoapBody = std::size_t{64} * 1024;

    bool allowSearch(const std::string& from, Clock::time_point now = Clock::now());
    bool allowRequest(const std::string& from, Clock::time_point now = Clock::now());
    // Whether every URL of a SUBSCRIBE's CALLBACK header ("<http://host:port/path>…") points at
    // `subscriber`, the address the request came from.
    static bool callbackAllowed(std::string_view callback, std::string_view subscriber);

private:
    // Counts per one-second window; the table is emptied at each new window, so it stays small.
    struct Window {
        Clock::time_point start;
        std::size_t all = 0;
        std::unordered_map<std::string, std::size_t> perAddress;
    };
    static bool _allow(Window& window, const std::string& from, Clock::time_point now, std::size_t perAddress,
                       std::size_t inAll);

    Window _searches;
    Window _requests;
};

} // namespace lumora
