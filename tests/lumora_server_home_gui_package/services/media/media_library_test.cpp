/*
 * Tests MediaLibrary end to end on fixture videos copied into temporary folders. setPaths queues
 * every file for a pool of probe helper processes, and pending counts what is left. details and
 * thumbnailFile give the results, and listeners hear which paths changed. Results land in a cache
 * folder that a later library reuses. The tests check that known files are not read again, that a
 * new modification time or one damaged cache entry causes a single new read, and that an
 * unreadable cache file is reset. Failure cases cover a helper that cannot start, one that hangs
 * or crashes, and names that are not UTF-8.
 */
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QImage>

#include "media_test_files.hpp"

using lumora::MediaDetails;
using lumora::MediaLibrary;
using namespace media_test;

namespace {

// Keeps only the final path component, the form brokenFixtures lists.
std::string nameOf(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

bool isBroken(const std::string& path)
{
    // Files on this list cannot be read, so they must end up unknown rather than ready.
    const auto& broken = brokenFixtures();
    return std::find(broken.begin(), broken.end(), nameOf(path)) != broken.end();
}

TEST(MediaLibrary, ReadsEveryListedFileInTheBackgroundAndTellsWhichChanged)
{
    QTemporaryDir videos, cache;
    const auto paths = copyFixtures(videos);
    MediaLibrary library(options(cache.path()));
    std::set<std::string> heard;
    library.listen([&](const std::vector<std::string>& changed) { heard.insert(changed.begin(), changed.end()); });

    library.setPaths(paths);
    // Nothing is read on the spot: the list is usable at once and fills in.
    EXPECT_EQ(library.pending(), paths.size());
    ASSERT_TRUE(settled(library));
    // Listeners are waited for separately after settled, until every path has been reported as
    // changed at least once.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return heard.size() == paths.size(); }));

    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const MediaDetails details = library.details(path);
        if (isBroken(path)) {
            EXPECT_EQ(details.state, MediaDetails::State::unknown);
            // Unknown details still give a length text for display.
            EXPECT_EQ(details.lengthText(), "unknown length");
            EXPECT_TRUE(library.thumbnailFile(path).isEmpty());
            continue;
        }
        EXPECT_EQ(details.state, MediaDetails::State::ready);
        ASSERT_TRUE(details.video.has_value());
        EXPECT_EQ(details.video->width, 320);
        const QImage picture(library.thumbnailFile(path), "JPEG");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), 320);
        // The grey levels at three points must sum past 90, so the thumbnail is not a black frame.
        EXPECT_GT(qGray(picture.pixel(160, 120)) + qGray(picture.pixel(40, 40)) + qGray(picture.pixel(280, 200)), 90);
    }
    EXPECT_EQ(library.details(paths[0]).lengthText(), "0:05");
    // A path that was never listed reads as pending, not unknown.
    EXPECT_EQ(library.details("/not/listed.mp4").state, MediaDetails::State::pending);
}

// A stand-in helper that hangs on "hang*" files, crashes on "crash*" files and passes every other
// request to a real helper it keeps running.
QString writeStandIn(const QTemporaryDir& folder)
{
    const QString script = folder.filePath("stand_in.py");
    QFile python(script);
    EXPECT_TRUE(python.open(QIODevice::WriteOnly));
    python.write(R"(import json, os, signal, subprocess, sys, time
# One real helper for the whole run, as the app keeps one per worker.
real = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
sys.stdout.write(real.stdout.readline())
sys.stdout.flush()
for line in sys.stdin:
    name = os.path.basename(json.loads(line)["path"])
    if name.startswith("hang"):
        time.sleep(3600)
    if name.startswith("crash"):
        os.kill(os.getpid(), signal.SIGSEGV)
    real.stdin.write(line)
    real.stdin.flush()
    sys.stdout.write(real.stdout.readline())
    sys.stdout.flush()
)");
    python.close();
    const QString program = folder.filePath("stand_in");
    QFile shell(program);
    EXPECT_TRUE(shell.open(QIODevice::WriteOnly));
    // The shell wrapper runs the Python script and passes the real probe program, which the script
    // reads as sys.argv[1].
    shell.write("#!/bin/sh\nexec /usr/bin/python3 '" + script.toUtf8() + "' '" LUMORA_MEDIA_PROBE_PROGRAM "'\n");
    shell.close();
    // Owner execute permission lets the wrapper be started as the probe program.
    shell.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

TEST(MediaLibrary, AHelperThatHangsOrCrashesCostsOnlyItsFile)
{
    QTemporaryDir videos, cache, tools;
    // Three extra copies under names that make the script hang or crash.
    auto paths = copyFixtures(videos, {"hang.mkv", "crash.mkv", "hang again.mkv"});
    // The bad ones first, so good files come after each failure.
    std::rotate(paths.begin(), paths.end() - 3, paths.end());
    auto settings = options(cache.path());
    settings.probe.program = writeStandIn(tools);
    settings.probe.workers = 2;
    // A limit of 1.5 seconds keeps each hang short compared with the script's hour-long sleep.
    settings.probe.timeLimit = std::chrono::milliseconds(1500);
    MediaLibrary library(settings);
    library.setPaths(paths);
    ASSERT_TRUE(settled(library));

    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const std::string name = nameOf(path);
        // A file fails if it is a broken fixture or its name makes the helper hang or crash; every
        // other file must still be ready.
        const bool fails = isBroken(path) || name.starts_with("hang") || name.starts_with("crash");
        EXPECT_EQ(library.details(path).state, fails ? MediaDetails::State::unknown : MediaDetails::State::ready);
    }
    // The crash and the first hang each ended their helper, and fresh ones took the files after
    // them (whether the second hang's replacement is needed depends on who is free first).
    EXPECT_GE(library.pool().launches(), 2u + 2u);
    // Each file is sent exactly once in total, including the ones that failed.
    EXPECT_EQ(library.pool().filesSent(), paths.size());
}

TEST(MediaLibrary, NamesAreReadAsTheFileSystemHasThemUtf8OrNot)
{
    QTemporaryDir videos, cache;
    const std::string folder = videos.path().toStdString() + "/";
    std::vector<std::string> paths;
    // Two names that are not UTF-8 (one text would stand for both), a backslash and URL characters.
    for (const std::string name : {"\xff.mkv", "\xfe.mkv", "back\\slash.mkv", "100% #1 ?.mkv"}) {
        paths.push_back(folder + name);
        // Every copy comes from hevc.mkv, so only the names differ.
        ASSERT_TRUE(std::filesystem::copy_file(fixtureFolder().toStdString() + "/hevc.mkv", paths.back()));
    }
    auto settings = options(cache.path());
    // One worker, so every file goes through a single helper in turn.
    settings.probe.workers = 1;
    MediaLibrary library(settings);
    library.setPaths(paths);
    ASSERT_TRUE(settled(library));
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(library.details(path).state, MediaDetails::State::ready);
        EXPECT_TRUE(library.details(path).hasThumbnail);
    }
    // One helper read them all: none answered on another file than it was asked.
    EXPECT_EQ(library.pool().launches(), 1u);
    EXPECT_EQ(library.pool().filesSent(), paths.size());
    // QTemporaryDir cannot remove names that are not UTF-8.
    for (const auto& path : paths) std::filesystem::remove(path);
}

TEST(MediaLibrary, AHelperThatCannotStartLeavesFilesUnknownButUnremembered)
{
    QTemporaryDir videos, cache;
    const auto paths = copyFixtures(videos);
    {
        auto settings = options(cache.path());
        // A program path that does not exist, so no helper can start.
        settings.probe.program = videos.filePath("no such helper");
        MediaLibrary library(settings);
        library.setPaths(paths);
        ASSERT_TRUE(settled(library));
        for (const auto& path : paths) EXPECT_EQ(library.details(path).state, MediaDetails::State::unknown) << path;
    }
    // A fresh library on the same cache, with the real helper, sends every file again; the
    // failures to start were not remembered.
    MediaLibrary library(options(cache.path()));
    library.setPaths(paths);
    ASSERT_TRUE(settled(library));
    EXPECT_EQ(library.pool().filesSent(), paths.size());
    EXPECT_EQ(library.details(paths[0]).state, MediaDetails::State::ready);
}

TEST(MediaLibrary, ASecondStartReadsNothingItKnowsAndNoticesAChangedFile)
{
    QTemporaryDir videos, cache;
    const auto paths = copyFixtures(videos);
    std::vector<MediaDetails> first;
    {
        MediaLibrary library(options(cache.path()));
        library.setPaths(paths);
        ASSERT_TRUE(settled(library));
        for (const auto& path : paths) first.push_back(library.details(path));
    }

    MediaLibrary library(options(cache.path()));
    library.setPaths(paths);
    ASSERT_TRUE(settled(library));
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(library.details(paths[i]), first[i]) << paths[i];
    // Nothing was launched or sent: every file's details came from the cache.
    EXPECT_EQ(library.pool().launches(), 0u);
    EXPECT_EQ(library.pool().filesSent(), 0u);

    // Same size, new modification time: read again, with a new thumbnail version.
    const std::string changed = paths[2];
    const std::string oldVersion = library.thumbnailVersion(changed);
    // Access time is left unchanged (UTIME_OMIT) and the modification time is set to 1,000,000
    // seconds after the epoch, so the size stays the same while the time differs.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
    library.setPaths(paths);
    // Only the changed file is sent again.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return library.pool().filesSent() == 1 && library.pending() == 0; }));
    EXPECT_EQ(library.details(changed).state, MediaDetails::State::ready);
    EXPECT_NE(library.thumbnailVersion(changed), oldVersion);
    EXPECT_FALSE(library.thumbnailFile(changed).isEmpty());
}

TEST(MediaLibrary, ACorruptCacheFileOrEntryIsReadAgain)
{
    QTemporaryDir videos, cache;
    const auto paths = copyFixtures(videos);
    {
        MediaLibrary library(options(cache.path()));
        library.setPaths(paths);
        ASSERT_TRUE(settled(library));
    }
    // One damaged entry: only its file is read again.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(cache.filePath("details.sqlite")).constData(), &db), SQLITE_OK);
    // Cuts the JSON of one entry short so it no longer parses.
    const std::string update = "UPDATE entries SET details = '{\"state\":' WHERE path = '" + paths[1] + "'";
    ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    {
        MediaLibrary library(options(cache.path()));
        library.setPaths(paths);
        ASSERT_TRUE(settled(library));
        EXPECT_EQ(library.pool().filesSent(), 1u);
        EXPECT_EQ(library.details(paths[1]).state, MediaDetails::State::ready);
        // A bad entry is read again without resetting the whole cache.
        EXPECT_EQ(library.cache().resets(), 0);
    }

    // A damaged file: replaced by an empty cache, everything read again.
    for (const char* suffix : {"-wal", "-shm"}) QFile::remove(cache.filePath(QString("details.sqlite") + suffix));
    QFile file(cache.filePath("details.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 8192 bytes of x are not a SQLite database.
    file.write(QByteArray(8192, 'x'));
    file.close();
    MediaLibrary library(options(cache.path()));
    // The reset is counted on construction, before any setPaths.
    EXPECT_EQ(library.cache().resets(), 1);
    library.setPaths(paths);
    ASSERT_TRUE(settled(library));
    // After the reset every file is sent again.
    EXPECT_EQ(library.pool().filesSent(), paths.size());
    EXPECT_EQ(library.details(paths[0]).state, MediaDetails::State::ready);
}

} // namespace
