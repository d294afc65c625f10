/*
 * Shared helpers for the media tests. The fixture script runs once per binary into a temporary
 * folder, and each test copies the fixtures into a folder of its own. The helpers also build
 * MediaLibrary options that point at the probe program, and they wait until the library has no
 * pending reads.
 */
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/media/media_library.hpp"

namespace media_test {

// The fixture videos (make_media_fixtures.sh), made once per test binary.
inline QString fixtureFolder()
{
    // Both statics are set up on the first call: the folder lives until the program exits, and the
    // script runs only once.
    static QTemporaryDir folder;
    static const bool made = [] {
        // The folder path is single-quoted so a path with spaces survives the shell.
        const std::string command = std::string(LUMORA_MEDIA_FIXTURES) + " '" + folder.path().toStdString() + "'";
        return std::system(command.c_str()) == 0;
    }();
    // The check runs on every call, so each test that uses the fixtures fails if the script
    // failed.
    EXPECT_TRUE(made);
    return folder.path();
}

inline const std::vector<std::string>& goodFixtures()
{
    static const std::vector<std::string> names = {"h264_aac.mp4", "h264_ac3.mkv", "hevc.mkv"};
    return names;
}

inline const std::vector<std::string>& brokenFixtures()
{
    static const std::vector<std::string> names = {"truncated.mp4", "random.mp4"};
    return names;
}

// A folder of separate copies of the fixtures (never links, so nothing is shared by accident),
// with `extra` more copies of hevc.mkv under the given names.
inline std::vector<std::string> copyFixtures(const QTemporaryDir& into, const std::vector<std::string>& extra = {})
{
    // Paths are returned in copy order (good fixtures, broken fixtures, then extras), so paths[0]
    // is h264_aac.mp4.
    std::vector<std::string> paths;
    auto copy = [&](const std::string& from, const std::string& to) {
        const QString target = into.filePath(QString::fromStdString(to));
        EXPECT_TRUE(QFile::copy(fixtureFolder() + "/" + QString::fromStdString(from), target));
        paths.push_back(target.toStdString());
    };
    for (const auto& name : goodFixtures()) copy(name, name);
    for (const auto& name : brokenFixtures()) copy(name, name);
    for (const auto& name : extra) copy("hevc.mkv", name);
    return paths;
}

inline lumora::MediaLibrary::Options options(const QString& cacheFolder)
{
    lumora::MediaLibrary::Options options;
    options.cacheFolder = cacheFolder;
    options.probe.program = LUMORA_MEDIA_PROBE_PROGRAM;
    return options;
}

inline bool settled(const lumora::MediaLibrary& library, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    // Returns false if pending has not reached zero within the timeout, which defaults to 30
    // seconds.
    return lumora_test::waitUntil([&] { return library.pending() == 0; }, timeout);
}

} // namespace media_test
