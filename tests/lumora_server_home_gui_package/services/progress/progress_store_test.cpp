/*
 * Exercises ProgressStore over temporary folders. It checks which positions a save keeps, how
 * records are found by path and by file identity, manual watched marks and forgetting, and
 * recovery of the store's SQLite file. Tests call flush before reopening the folder with a second
 * store. resets() reports how often an unreadable file was replaced when the store opened.
 */
#include <csignal>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "services/progress/progress_store.hpp"

using lumora::FileIdentity;
using lumora::PlaybackProgress;
using lumora::ProgressStore;

namespace {

// FileIdentity holds device, inode and size, as a comment below notes. These two identities differ
// in inode and size.
const FileIdentity kFilm{1, 100, 5'000'000};
const FileIdentity kOtherFilm{1, 200, 7'000'000};

TEST(ProgressStore, WhatASaveKeepsFollowsThePlayersRules)
{
    struct Case {
        const char* what;
        double position;
        double duration;
        std::optional<double> kept; // nothing: no record at all
        bool watched;
    };
    // Positions under 10 s are not kept, and neither is NaN. A zero duration keeps the position as
    // given. Past 90 % of a known duration the record is kept at 0 and marked watched, and a short
    // clip counts as watched near its end even below 90 %: 26 of 30 s does, 24 of 30 s does not.
    const Case cases[] = {
        {"half-way", 3120, 6000, 3120, false},
        {"a peek of three seconds", 3, 6000, std::nullopt, false},
        {"just under the shortest kept", 9.9, 6000, std::nullopt, false},
        {"the length unknown", 3120, 0, 3120, false},
        {"past 90 %", 5400, 6000, 0, true},
        {"at the very end", 6000, 6000, 0, true},
        {"a short clip's last seconds", 26, 30, 0, true},
        {"a short clip before them", 24, 30, 24, false},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 6000, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder, so no case sees another's record.
        QTemporaryDir folder;
        ProgressStore store(folder.path());
        store.save("Movies/Film.mkv", kFilm, c.position, c.duration, "Laptop", 1000);
        const auto found = store.find("Movies/Film.mkv", kFilm);
        ASSERT_EQ(found.has_value(), c.kept.has_value()) << c.what;
        if (!found) continue;
        EXPECT_EQ(found->position, *c.kept) << c.what;
        EXPECT_EQ(found->watched, c.watched) << c.what;
        EXPECT_EQ(found->device, "Laptop") << c.what;
    }
}

TEST(ProgressStore, APositionLeftOnOneScreenIsFoundOnAnotherAfterARestart)
{
    QTemporaryDir folder;
    {
        ProgressStore store(folder.path());
        store.save("Shows/S01E01.mkv", kFilm, 52, 1500, "Chrome on Android", 1000);
        store.save("Shows/S01E02.mkv", kOtherFilm, 600, 1500, "Laptop", 2000);
        // A later peek on another screen leaves the position as it was.
        store.save("Shows/S01E01.mkv", kFilm, 2, 1500, "TV", 3000);
        // Flushes so the reopened store below can read both records.
        store.flush();
    }
    ProgressStore store(folder.path());
    const auto found = store.find("Shows/S01E01.mkv", kFilm);
    ASSERT_TRUE(found);
    // The later 2 s peek from TV left the 52 s position and its device unchanged.
    EXPECT_EQ(found->position, 52);
    EXPECT_EQ(found->device, "Chrome on Android");
    const auto all = store.all();
    ASSERT_EQ(all.size(), 2u);
    // S01E02 lists first because its save time, 2000, is later than S01E01's 1000; the peek at
    // 3000 did not move S01E01 ahead.
    EXPECT_EQ(all[0].path, "Shows/S01E02.mkv") << "most recently watched first";
    // A file the store wrote itself opens without a reset.
    EXPECT_EQ(store.resets(), 0);
}

TEST(ProgressStore, AReplacedFileStartsOverAndAMovedOneKeepsItsPosition)
{
    QTemporaryDir folder;
    ProgressStore store(folder.path());
    store.save("Film.mkv", kFilm, 300, 6000, "Laptop", 1000);
    store.flush();

    // Another file of another size under the same name: a stranger's position is not offered.
    EXPECT_FALSE(store.find("Film.mkv", kOtherFilm));
    // The same file (device, inode, size) under a new name keeps its position, and only there.
    const auto moved = store.find("Movies/Film (2010).mkv", kFilm);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->position, 300);
    // Finding by identity under a new path moves the record. After the flush, the only record is
    // under the new path.
    store.flush();
    ASSERT_EQ(store.all().size(), 1u);
    EXPECT_EQ(store.all()[0].path, "Movies/Film (2010).mkv");
}

TEST(ProgressStore, WatchedByHandAndForgotten)
{
    QTemporaryDir folder;
    ProgressStore store(folder.path());
    store.save("Film.mkv", kFilm, 300, 6000, "Laptop", 1000);
    // markWatched returns the record at position 0 with watched set.
    const auto marked = store.markWatched("Film.mkv", kFilm, "TV", 2000);
    EXPECT_TRUE(marked.watched);
    EXPECT_EQ(marked.position, 0);
    // Watching it again keeps the mark and offers to resume the new position.
    const auto again = store.save("Film.mkv", kFilm, 120, 6000, "TV", 3000);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->watched);
    EXPECT_EQ(again->position, 120);
    // forget takes only the path.
    store.forget("Film.mkv");
    store.flush();
    EXPECT_FALSE(store.find("Film.mkv", kFilm));
    EXPECT_TRUE(store.all().empty());
}

TEST(ProgressStore, ADamagedFileIsReplacedWithOneWarning)
{
    QTemporaryDir folder;
    {
        // 8192 bytes that are not an SQLite file are put in place of progress.sqlite before the
        // store opens.
        QFile file(folder.filePath("progress.sqlite"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    }
    ProgressStore store(folder.path());
    EXPECT_EQ(store.resets(), 1);
    store.save("Film.mkv", kFilm, 300, 6000, "Laptop", 1000);
    store.flush();
    ProgressStore reopened(folder.path());
    // The replacement file works: reopening needs no reset and finds the saved record.
    EXPECT_EQ(reopened.resets(), 0);
    EXPECT_TRUE(reopened.find("Film.mkv", kFilm));
}

TEST(ProgressStore, AProcessKilledWhileWritingLeavesAReadableFile)
{
    QTemporaryDir folder;
    const QString path = folder.path();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child saves 50 records per round and flushes each round in an endless loop, writing one
    // byte to the pipe after round 5. It ends only when SIGKILL arrives.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ProgressStore store(path);
        for (int round = 0;; ++round) {
            for (int video = 0; video < 50; ++video)
                store.save("Show/E" + std::to_string(video) + ".mkv", FileIdentity{1, std::uint64_t(video), 1000},
                           20 + round % 100, 6000, "Laptop", round);
            store.flush();
            if (round == 5) (void)!::write(ready[1], "r", 1);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child has finished at least six flushes, so the kill lands in the middle of
    // later writes.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(50'000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died from the signal rather than by exiting.
    ASSERT_TRUE(WIFSIGNALED(status));

    ProgressStore store(path);
    // Opening the file after the kill needs no reset.
    EXPECT_EQ(store.resets(), 0);
    const auto all = store.all();
    ASSERT_EQ(all.size(), 50u) << "every video of the last whole flush";
    // One flush is one transaction: every record carries the same round.
    for (const auto& progress : all) EXPECT_EQ(progress.lastWatched, all[0].lastWatched);
}

} // namespace
