#pragma once

#include <optional>
#include <string>

#include <QString>
#include <QStringList>

namespace lumora {

// How a film reaches a browser: as it is, repackaged (the picture copied into fragmented MP4) or
// converted (the picture made H.264 8-bit 4:2:0 in real time), and for a conversion the encoder's
// speed preset and the picture's size. Decided from what is known of the picture and what the
// browser says it can decode; nothing here runs anything, so it is tested as a table.
struct ConversionPlan {
    enum class Way { copy, repackage, convert };

    // The file's picture, as ffprobe describes its first video stream.
    struct Picture {
        std::string codec;
        // FFmpeg's pixel format ("yuv420p10le"); empty when unknown.
        std::string pixelFormat;
        int width = 0;
        int height = 0;
        // Degrees the picture must be turned to stand upright (a phone's display matrix), as
        // ffprobe gives them: -90, 90, 180 or 0.
        int rotation = 0;
    };
    struct Browser {
        // It decodes this picture (codec, profile, bit depth) in MP4.
        bool decodesPicture = true;
        // It plays the file as it is: container, picture and the chosen sound.
        bool playsFile = false;
    };
    struct Wish {
        // The largest picture wanted, by its short side (1080, 720, 480); the steps down when a
        // conversion does not keep up.
        int height = kLargest;
        // A picture subtitle to burn in: only a converted picture can carry it.
        bool burnSubtitles = false;
    };

    static constexpr int kLargest = 1080;

    Way way = Way::copy;
    // For a conversion: libx264's preset, and the picture's size once upright, both even.
    QString preset;
    int width = 0;
    int height = 0;

    static ConversionPlan decide(const Picture& picture, const Browser& browser, const Wish& wish, int cores);

    // The size steps a conversion goes through, largest first; the next one below `height`.
    static std::optional<int> stepBelow(int height);
    // Bits per sample of a pixel format: 8 unless it names more ("yuv420p10le" is 10).
    static int bitDepthOf(const std::string& pixelFormat);

    // FFmpeg's output options for the picture of a conversion (the chosen video stream is
    // "0:V:0"); with `burnSubtitle`, the index of a picture subtitle stream laid over it.
    QStringList videoArguments(std::optional<int> burnSubtitle = std::nullopt) const;

    // "convert 1280x720 veryfast", for logs.
    std::string toString() const;
    bool operator==(const ConversionPlan&) const = default;
};

} // namespace lumora
