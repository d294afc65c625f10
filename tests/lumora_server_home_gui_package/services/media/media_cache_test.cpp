/*
 * Tests MediaCache, which stores MediaDetails under a video path and a key and keeps thumbnail
 * files at paths it hands out. The tests write a thumbnail at thumbnailPath before calling store,
 * and they call flush between steps. They cover dropping the least recently found entries once an
 * entry-count or thumbnail-byte limit is passed. They also check that entries persist when the
 * same folder is reopened, that a new key replaces a path's entry, and that a missing thumbnail
 * turns an entry into a miss.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "services/media/media_cache.hpp"

using lumora::MediaCache;
using lumora::MediaDetails;

namespace {

// Marked as having a thumbnail, so a later find succeeds only while the thumbnail file exists.
MediaDetails readyWithThumbnail()
{
    MediaDetails details;
    details.state = MediaDetails::State::ready;
    details.duration = 12.5;
    details.container = "matroska";
    details.video = MediaDetails::Video{"h264", "High", 1920, 1080};
    details.audio = {{"ac3", 6, "eng", "Director"}};
    details.subtitles = {{"subrip", true, "eng", ""}};
    details.hasThumbnail = true;
    return details;
}

TEST(MediaCache, KeepsWithinItsLimitsDroppingWhatWasUsedLongestAgo)
{
    struct Case {
        const char* name;
        MediaCache::Limits limits;
        int stored;
        std::size_t expectedAtMost;
    };
    // Each case hits one limit on its own: 14 entries against 10 allowed, or 14 thumbnails of 1000
    // bytes against 10,000 bytes, so at most 10 can stay either way.
    const std::vector<Case> cases = {
        {"entries", {.maxEntries = 10, .maxThumbnailBytes = 1 << 30}, 14, 10},
        {"thumbnail bytes", {.maxEntries = 1000, .maxThumbnailBytes = 10 * 1000}, 14, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        MediaCache cache(folder.path(), c.limits);
        const auto write = [&](int i) {
            const std::string key = "key" + std::to_string(i);
            QFile thumbnail(cache.thumbnailPath(key));
            EXPECT_TRUE(thumbnail.open(QIODevice::WriteOnly));
            // Every thumbnail is 1000 bytes, which turns the byte limit into a count of
            // thumbnails.
            thumbnail.write(QByteArray(1000, 'j'));
            thumbnail.close();
            cache.store("/v/" + std::to_string(i), key, readyWithThumbnail());
            cache.flush();
        };
        for (int i = 0; i < 5; ++i) write(i);
        // The first entry is used again: it outlives the others of its age.
        ASSERT_TRUE(cache.find("/v/0", "key0").has_value());
        cache.flush();
        for (int i = 5; i < c.stored; ++i) write(i);

        EXPECT_LE(cache.size(), c.expectedAtMost);
        EXPECT_LE(cache.thumbnailBytes(), c.limits.maxThumbnailBytes);
        EXPECT_EQ(cache.find("/v/0", "key0"), readyWithThumbnail());
        // key1 is the oldest entry that was not found again, so it is dropped along with its
        // thumbnail file.
        EXPECT_FALSE(cache.find("/v/1", "key1").has_value());
        EXPECT_FALSE(QFile::exists(cache.thumbnailPath("key1")));
        // The last entry stored is still there.
        EXPECT_TRUE(cache.find("/v/" + std::to_string(c.stored - 1), "key" + std::to_string(c.stored - 1)).has_value());
    }
}

TEST(MediaCache, AnEntryBelongsToItsKeyAndSurvivesReopening)
{
    QTemporaryDir folder;
    MediaDetails unknown = MediaDetails::unknown();
    {
        MediaCache cache(folder.path());
        QFile thumbnail(cache.thumbnailPath("a1"));
        ASSERT_TRUE(thumbnail.open(QIODevice::WriteOnly));
        thumbnail.write("jpeg");
        thumbnail.close();
        cache.store("/v/a.mkv", "a1", readyWithThumbnail());
        // An unknown entry has no thumbnail and is still kept.
        cache.store("/v/b.mp4", "b1", unknown);
    }
    // The first cache was destroyed without a flush, yet reopening the same folder finds both
    // entries.
    MediaCache cache(folder.path());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("/v/a.mkv", "a1"), readyWithThumbnail());
    EXPECT_EQ(cache.find("/v/b.mp4", "b1"), unknown);
    // The same path under a different key misses.
    EXPECT_FALSE(cache.find("/v/a.mkv", "a2").has_value());
    // A new key replaces the entry and its old thumbnail goes.
    cache.store("/v/a.mkv", "a2", unknown);
    cache.flush();
    // The count stays 2 because the entry for a.mkv is replaced, not added.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(QFile::exists(cache.thumbnailPath("a1")));
    // A thumbnail that went away makes the entry a miss, so it is made again.
    QFile::remove(cache.thumbnailPath("a1"));
    cache.store("/v/c.mkv", "c1", readyWithThumbnail());
    cache.flush();
    // c1 claims a thumbnail but none was written at its thumbnail path, so find misses.
    EXPECT_FALSE(cache.find("/v/c.mkv", "c1").has_value());
}

} // namespace
