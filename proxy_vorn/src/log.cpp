/*
 * Writes log lines to one descriptor, each starting with a local time prefix cached per thread and
 * per second. A Batch collects a request's lines in a reused per-thread buffer and hands them to
 * _submit on flush. _submit writes them at once, or, on a thread that called holdOnThisThread,
 * adds them to the thread's Held text until flushHeld runs or a size or log change forces a write.
 * _write sends texts of up to PIPE_BUF bytes under a shared lock, and longer ones under the
 * exclusive lock.
 */
#include "log.hpp"

#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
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
    // The text is reformatted only when the second changes. strftime returns 0 if the text did not
    // fit, which gives an empty prefix.
    if (now != cachedSecond) {
        std::tm local{};
        localtime_r(&now, &local);
        length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
        cachedSecond = now;
    }
    return {text, length};
}

std::string& spareText()
{
    thread_local std::string text;
    return text;
}

} // namespace

Log::Batch::Batch(Log& log) : _log(log)
{
    // Takes over the thread's spare buffer with its capacity. A second batch alive on the same
    // thread gets the empty string left in its place, and above 16 KiB the thread keeps that empty
    // string.
    _text.swap(spareText());
}

Log::Batch::~Batch()
{
    flush();
    // A request with huge headers does not leave its buffer behind.
    if (_text.capacity() <= std::size_t{16} * 1024) _text.swap(spareText());
}

void Log::Batch::add(std::string_view message)
{
    _appendLine(_text, message);
}

void Log::Batch::add(std::initializer_list<std::string_view> parts)
{
    _text += timePrefix();
    for (std::string_view part : parts) _text += part;
    if (_text.back() != '\n') _text += '\n';
}

void Log::Batch::flush()
{
    if (_text.empty()) return;
    _log._submit(_text);
    _text.clear();
}

struct Log::Held {
    bool holding = false;
    bool flushAsked = false;
    Log* log = nullptr;
    std::string text;
};

Log::Held& Log::_held()
{
    thread_local Held held;
    return held;
}

void Log::holdOnThisThread()
{
    _held().holding = true;
}

bool Log::flushWanted()
{
    Held& held = _held();
    // Gives true only on the first call after lines are held. Later calls give false until
    // flushHeld clears the flag, so only one flush is asked for at a time.
    if (held.text.empty() || held.flushAsked) return false;
    held.flushAsked = true;
    return true;
}

void Log::flushHeld()
{
    Held& held = _held();
    held.flushAsked = false;
    if (held.text.empty()) return;
    held.log->_write(held.text);
    held.text.clear();
}

void Log::_submit(std::string_view text)
{
    Held& held = _held();
    if (!held.holding) return _write(text);
    // Held text goes out first when it belongs to another Log or would pass PIPE_BUF with the new
    // text, so each held write fits one call and lines keep their order. With a PIPE_BUF of 4,096,
    // 3,000 held bytes plus 2,000 new ones: the 3,000 are written and the 2,000 are held.
    if (!held.text.empty() && (held.log != this || held.text.size() + text.size() > PIPE_BUF)) {
        held.log->_write(held.text);
        held.text.clear();
    }
    // A text above PIPE_BUF is never held; the check above has already written any held lines
    // ahead of it.
    if (text.size() > PIPE_BUF) return _write(text);
    held.log = this;
    held.text += text;
}

void Log::print(std::string_view message)
{
    std::string line;
    _appendLine(line, message);
    // print writes at once, even on a holding thread, so its line may come out before lines still
    // held.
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
    if (text.size() <= PIPE_BUF) {
        std::shared_lock lock(_mutex);
        ssize_t written;
        do {
            written = ::write(_fd, text.data(), text.size());
        } while (written < 0 && errno == EINTR);
        // The text is done, or the write failed; a partial write takes its rest to the exclusive
        // loop below.
        if (written < 0 || static_cast<std::size_t>(written) == text.size()) return;
        text.remove_prefix(static_cast<std::size_t>(written)); // the device is full or gone
    }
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
