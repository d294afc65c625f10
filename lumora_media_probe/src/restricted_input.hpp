#pragma once

#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace lumora_media_probe {

// An opened input format context that can read nothing but one file: the bytes come through a
// custom I/O context over a descriptor we opened, no protocol is involved, nested opens are
// refused and only ordinary video containers may be tried.
class RestrictedInput {
public:
    // Opens `path` and reads the stream information; throws std::runtime_error when it cannot.
    explicit RestrictedInput(const std::string& path);
    ~RestrictedInput();
    RestrictedInput(const RestrictedInput&) = delete;
    RestrictedInput& operator=(const RestrictedInput&) = delete;

    AVFormatContext* context() const { return _context; }

    // The demuxers a file may be read with: the usual containers of video files and raw streams.
    // Left out on purpose: playlists and concatenation lists (hls, dash, concat), image sequences
    // and anything else that opens other files or URLs.
    static const char* const kAllowedFormats;

private:
    void _release();

    int _fd = -1;
    AVIOContext* _io = nullptr;
    AVFormatContext* _context = nullptr;
};

} // namespace lumora_media_probe
