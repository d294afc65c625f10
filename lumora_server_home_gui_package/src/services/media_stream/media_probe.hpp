#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QStringList>

namespace lumora {

// What ffprobe tells of one file: its length, its streams and, when asked for a start time, the
// key frame a stream of it can begin with.
class MediaProbe {
public:
    struct Stream {
        int index = 0; // among all the file's streams
        std::string type; // "video", "audio", "subtitle", ...
        std::string codec;
        std::string language; // as tagged (often ISO 639-2, "eng"), or empty
        std::string title;
        // Pictures only: their stored size, FFmpeg's pixel format and the degrees a display
        // matrix turns them by (phone videos), as ffprobe gives them.
        int width = 0;
        int height = 0;
        std::string pixelFormat;
        int rotation = 0;
    };

    // ffprobe's arguments for `path`: its streams, then the first packets read from `start`
    // (seconds), so keyFrameAtOrBefore() can tell where a stream from there begins.
    static QStringList arguments(const QString& path, double start = 0);
    // Nothing when the output is not ffprobe's JSON.
    static std::optional<MediaProbe> parse(const QByteArray& json);

    const std::vector<Stream>& streams() const { return _streams; }
    // The streams of one type, in file order (what "0:a:N" counts).
    std::vector<Stream> streamsOf(const std::string& type) const;
    // Seconds, when the container knows them.
    std::optional<double> duration() const { return _duration; }
    // Where a stream from `start` begins: the last key frame of the first video stream listed at
    // or before `start`, else the first one listed (a seek lands earlier than asked when, for
    // example, a subtitle still showing then began earlier), in seconds from the file's start;
    // nothing when no video key frame was listed.
    std::optional<double> keyFrameAtOrBefore(double start) const;
    // How many packets could be read; none means there is nothing to play.
    int packets() const { return _packets; }

    // The key frame a stream from `start` begins with, only when a listing of this probe or of
    // one it has learned from runs without a gap from a key frame at or before `start` to past
    // it, so no key frame in between can have been missed. Nothing otherwise: then a lookup is
    // needed.
    std::optional<double> knownKeyFrameAtOrBefore(double start) const;
    // Keeps the key frames `earlier` listed (of the same, unchanged file) besides this probe's own.
    void learnKeyFramesOf(const MediaProbe& earlier);
    // Keeps what a lookup in the file's index found: `keyFrame` is the last key frame at or before
    // `until`, so it is where a stream from any time between the two begins.
    void learnKeyFrame(double keyFrame, double until);

    // Listings kept from earlier lookups, at most.
    static constexpr std::size_t kKeptListings = 32;

private:
    // One unbroken run of listed video packets: its key frames and its last packet's time.
    struct Listing {
        std::vector<double> keyFrames;
        double until = 0;
    };

    std::vector<Stream> _streams;
    std::optional<double> _duration;
    std::vector<double> _keyFrames; // in the order listed
    int _packets = 0;
    // This probe's own listing first, then those of earlier lookups, newest first.
    std::vector<Listing> _listings;
};

} // namespace lumora
