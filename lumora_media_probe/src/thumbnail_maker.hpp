#pragma once

#include <string>

struct AVFormatContext;

namespace lumora_media_probe {

// Picks a picture from about a tenth of the way into a video stream, skipping pictures that are
// nearly all dark (fades, title cards), scales it to a small width and writes it as a JPEG, turned
// upright as players show it.
class ThumbnailMaker {
public:
    // Where the picture is looked for, as fractions of the length, in order.
    static constexpr double kPositions[] = {0.1, 0.2, 0.3, 0.5, 0.7, 0.9};
    // Frames decoded after each seek before moving on to the next position.
    static constexpr int kFramesPerPosition = 4;

    explicit ThumbnailMaker(int width) : _width(width) {}

    // Writes the picture of stream `streamIndex` of the opened input to `path`; false when the
    // stream has no picture that can be decoded.
    bool write(AVFormatContext* input, int streamIndex, const std::string& path) const;

    // A picture is dark when fewer than this share of its luma samples are above kDarkLuma.
    static constexpr double kLitShare = 0.05;
    static constexpr int kDarkLuma = 40;

private:
    int _width;
};

} // namespace lumora_media_probe
