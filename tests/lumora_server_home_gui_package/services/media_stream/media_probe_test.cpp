#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "services/media_stream/media_probe.hpp"
#include "services/media_stream/media_probe_cache.hpp"

using lumora::MediaProbe;
using lumora::MediaProbeCache;

namespace {

// ffprobe's answer for a film whose video (stream 0) has a key frame every 2 s, listing the
// packets of one lookup: video packets `from`..`to` seconds every 0.5 s, an audio packet in between.
QByteArray lookup(double from, double to, double containerStart = 0)
{
    QByteArray packets;
    for (double at = from; at <= to + 1e-9; at += 0.5) {
        const bool key = std::fmod(at, 2.0) < 1e-9;
        packets += QByteArray(packets.isEmpty() ? "" : ",") + R"({"stream_index":0,"pts_time":")"
                   + QByteArray::number(at + containerStart, 'f', 6) + R"(","flags":")" + (key ? "K_" : "__") + R"("},)"
                   + R"({"stream_index":1,"pts_time":")" + QByteArray::number(at + containerStart + 0.25, 'f', 6)
                   + R"(","flags":"K_"})";
    }
    return R"({"format":{"duration":"120.0","start_time":")" + QByteArray::number(containerStart, 'f', 6)
           + R"("},"streams":[{"index":0,"codec_type":"video","codec_name":"h264"},)"
             R"({"index":1,"codec_type":"audio","codec_name":"ac3"}],"packets":[)"
           + packets + "]}";
}

TEST(MediaProbe, AKeyFrameIsKnownOnlyWhereALookupListedThePacketsUpToThePointAsked)
{
    // One lookup from 60 s (its listing runs 60..63.5), then one from 0 (0..3.5) learned from it.
    auto probe = MediaProbe::parse(lookup(0, 3.5));
    const auto later = MediaProbe::parse(lookup(60, 63.5));
    ASSERT_TRUE(probe && later);
    probe->learnKeyFramesOf(*later);
    struct Case {
        double start;
        std::optional<double> keyFrame;
    };
    const Case cases[] = {
        {0, 0},
        {1.9, 0},
        {2, 2},
        {1.9996, 2}, // a key frame named with its time rounded to the millisecond
        {3.5, 2},
        {3.6, std::nullopt}, // past the listing: a key frame at 4 may come first
        {30, std::nullopt},
        {59.9, std::nullopt}, // before the listing's first key frame
        {60, 60},
        {61.25, 60},
        {62.5, 62},
        {63.5, 62},
        {64, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(probe->knownKeyFrameAtOrBefore(c.start), c.keyFrame) << c.start;
    // Times count from the container's start, as the stream's do.
    EXPECT_EQ(MediaProbe::parse(lookup(10, 12, 1.5))->knownKeyFrameAtOrBefore(11), 10.0);
}

TEST(MediaProbe, TheCacheKeepsWhatEachLookupListedUntilTheFileChanges)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("Film.mkv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("film");
    file.close();
    MediaProbeCache cache;
    cache.store(path, *MediaProbe::parse(lookup(0, 3.5)));
    cache.store(path, *MediaProbe::parse(lookup(60, 63.5)));
    cache.store(path, *MediaProbe::parse(lookup(30, 31)));
    ASSERT_TRUE(cache.find(path).has_value());
    for (const double start : {1.0, 31.0, 61.0})
        EXPECT_TRUE(cache.find(path)->knownKeyFrameAtOrBefore(start).has_value()) << start;

    // The same size with a new modification time: nothing known of the old file counts.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("FILM");
    file.flush();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_FALSE(cache.find(path).has_value());
    cache.store(path, *MediaProbe::parse(lookup(0, 3.5)));
    EXPECT_FALSE(cache.find(path)->knownKeyFrameAtOrBefore(61).has_value());
}

TEST(MediaProbe, TheListingsKeptAreBounded)
{
    auto probe = MediaProbe::parse(lookup(0, 1));
    for (std::size_t i = 1; i < 2 * MediaProbe::kKeptListings; ++i) {
        auto next = MediaProbe::parse(lookup(10.0 * double(i), 10.0 * double(i) + 1));
        next->learnKeyFramesOf(*probe);
        probe = next;
    }
    // The newest are kept, the oldest forgotten.
    EXPECT_TRUE(probe->knownKeyFrameAtOrBefore(10.0 * double(2 * MediaProbe::kKeptListings - 1)).has_value());
    EXPECT_FALSE(probe->knownKeyFrameAtOrBefore(0.5).has_value());
}

} // namespace
