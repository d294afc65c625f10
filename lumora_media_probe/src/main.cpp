// lumora_media_probe: reads the details of video files for the app, one file after another.
//
// Its first line on standard output is {"ready":true}, once it can take requests. Requests come
// on standard input, one JSON object per line: {"path":"…","thumbnail":"…"}, where "thumbnail"
// names the file the picture goes to (left out or empty: no picture). For each, one line of JSON
// goes to standard output: the request's "path" followed by what MediaReader reads.
// A path that is not UTF-8 comes also as "pathBytes", its bytes percent-encoded, which the answer
// repeats. {"path":"…","keyFrameAt":S} asks instead where a stream from S seconds begins; the answer repeats
// "keyFrameAt" and adds what KeyFrameFinder finds.
//
// The app keeps a few of these processes running and hands each many files, rather than starting
// ffprobe and ffmpeg for every file: starting a program and loading FFmpeg's libraries costs more
// than reading a typical file's header, and one process reads the details and the picture in one
// pass over the file. The libraries parse untrusted bytes, so they run here, apart from the app:
// a file that crashes or hangs this process costs only this process, which the app replaces.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include <sys/resource.h>

extern "C" {
#include <libavutil/log.h>
}

#include <nlohmann/json.hpp>

#include "key_frame_finder.hpp"
#include "media_reader.hpp"

namespace {

// A hostile file may ask the decoders for absurd buffers; past this the allocation fails instead
// of the machine swapping.
constexpr rlim_t kAddressSpaceLimit = rlim_t(2) << 30;

std::string percentDecoded(const std::string& text)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            bytes += char(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): the helper may die; the app counts its files as unread
int main()
{
    av_log_set_level(AV_LOG_QUIET);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's shadow memory alone is far larger: the sanitizer build goes without.)
    rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    // Core dumps of a crash on a hostile file would only fill the disk.
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::ios::sync_with_stdio(false);

    const lumora_media_probe::MediaReader reader;
    const lumora_media_probe::KeyFrameFinder keyFrames;
    // Said once the libraries are loaded: the app's time limit per file starts after this.
    std::cout << "{\"ready\":true}\n" << std::flush;
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::ordered_json answer;
        const auto request = nlohmann::json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("path")
            || !request["path"].is_string()) {
            answer = {{"path", nullptr}, {"ok", false}, {"error", "not a request"}};
        } else {
            // "pathBytes", when given, is the same path percent-encoded: a file name need not be UTF-8.
            const auto bytes = request.find("pathBytes");
            const bool hasBytes = bytes != request.end() && bytes->is_string();
            const std::string path =
                hasBytes ? percentDecoded(bytes->get<std::string>()) : request["path"].get<std::string>();
            answer = {{"path", request["path"]}};
            if (hasBytes) answer["pathBytes"] = *bytes;
            if (const auto at = request.find("keyFrameAt"); at != request.end()) {
                answer["keyFrameAt"] = *at;
                if (at->is_number() && at->get<double>() >= 0 && std::isfinite(at->get<double>()))
                    answer.update(keyFrames.find(path, at->get<double>()));
                else
                    answer.update({{"ok", false}, {"error", "keyFrameAt must be a number of seconds"}});
            } else {
                answer.update(reader.read(path, request.value("thumbnail", std::string())));
            }
        }
        // Invalid UTF-8 in a file's tags is replaced rather than ending the helper.
        std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    }
    return 0;
}
