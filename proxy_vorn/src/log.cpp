#include "log.hpp"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace lumora::proxy {
namespace {

// Formatting the local time costs a time zone lookup; it changes once a second.
std::string_view timePrefix()
{
    thread_local std::time_t cachedSecond = -1;
    thread_local char text[32];
    thread_local std::size_t length = 0;
    std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        std::tm local{};
        localtime_r(&now, &local);
        length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
        cachedSecond = now;
    }
    return {text, length};
}

} // namespace

void Log::Batch::add(std::string_view message)
{
    _appendLine(_text, message);
}

void Log::Batch::flush()
{
    if (_text.empty()) return;
    _log._write(_text);
    _text.clear();
}

void Log::print(std::string_view message)
{
    std::string line;
    _appendLine(line, message);
    _write(line);
}

void Log::_appendLine(std::string& out, std::string_view message)
{
    out += timePrefix();
    out += message;
    if (message.empty() || message.back() != '\n') out += '\n';
}

void Log::_write(std::string_view text)
{
    std::lock_guard lock(_mutex);
    while (!text.empty()) {
        ssize_t written = ::write(_fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return; // nowhere left to report it; serving goes on
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace lumora::proxy
