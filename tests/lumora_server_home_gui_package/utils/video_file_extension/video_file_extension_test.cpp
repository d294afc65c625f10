/*
 * Tests VideoFileExtension in two parts. isVideoFile takes the text after the last dot of the
 * whole path, in any case, and matches it against a fixed list of 58 extensions. videoFile turns a
 * folder entry into a VideoFileModel carrying the file's size. It yields nothing for a non-video
 * entry. When the entry can't be read, it logs an error to standard output and yields nothing.
 */
#include <fstream>
#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "utils/video_file_extension.hpp"

using namespace lumora;

TEST(IsVideoFile, ExactlyTheVideoExtensionsCountInAnyCase)
{
    const char* videos[] = {
        "3gp",  "3g2",  "h261", "h263", "h264", "jpgv", "jpgm", "jpm", "mj2",   "mjp2", "mp4",  "mp4v",
        "mpg4", "m1v",  "m2v",  "mpe",  "mpeg", "mpg",  "ogv",  "mov", "qt",    "uvh",  "uvvh", "uvm",
        "uvvm", "uvp",  "uvvp", "uvs",  "uvvs", "uvv",  "uvvv", "dvb", "fvt",   "m4u",  "mxu",  "pyv",
        "uvu",  "uvvu", "viv",  "webm", "f4v",  "fli",  "flv",  "m4v", "mk3d",  "mks",  "mkv",  "mng",
        "asf",  "asx",  "vob",  "wm",   "wmv",  "wmx",  "wvx",  "avi", "movie", "smv",
    };
    // Catches an extension added to or dropped from this list without the expected count being
    // updated.
    ASSERT_EQ(std::size(videos), 58u);
    for (const std::string extension : videos) {
        std::string upper = extension;
        // The cast to unsigned char keeps std::toupper defined for bytes above 127.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(VideoFileExtension::isVideoFile("/home/ann/Movies/film." + extension)) << extension;
        // Each extension is checked twice: lowercase on a lowercase name, and uppercase on an
        // uppercase name.
        EXPECT_TRUE(VideoFileExtension::isVideoFile("/home/ann/Movies/FILM." + upper)) << upper;
    }
}

TEST(IsVideoFile, DecidesFromTheTextAfterTheLastDotOfTheWholePath)
{
    struct Case {
        const char* path;
        bool video;
    };
    // Only the last dot counts. "film.mp4.part" gives "part", and "my.mp4/trailer" gives
    // "mp4/trailer", so neither matches. "/v/.mkv" still matches "mkv", while "film." leaves an
    // empty extension.
    const Case cases[] = {
        {"/Users/ann/Movies/FILM.MP4", true},
        {"/Users/ann/Movies/film.mp4.part", false},
        {"/v/clip.ts", false},
        {"/v/clip.m2ts", false},
        {"/v/song.mp3", false},
        {"/v/clip.divx", false},
        {"/v/clip.hevc", false},
        {"/v/clip.3gpp", false},
        {"/v/clip.mts", false},
        {"/v/clip.rm", false},
        {"/v/clip.rmvb", false},
        {"/v/song.m4a", false},
        {"/v/song.ogg", false},
        {"/v/.mkv", true},
        {"/v/.DS_Store", false},
        {"/Users/ann/my.videos/trailer", false},
        {"/Users/ann/my.mp4/trailer", false},
        {"/v/film.", false},
        {"/v/film", false},
        {"", false},
        // Without any dot the whole path stands for the extension, compared as it is.
        {"mp4", true},
        {"MP4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoFileExtension::isVideoFile(c.path), c.video) << c.path;
}

TEST(VideoFile, VideoEntriesBecomeRecordsWithTheirSize)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // Writing 1500 bytes fixes the size the record must report; QTemporaryDir removes the folder
    // when the test ends.
    std::ofstream(root + "/film.MKV") << std::string(1500, 'x');
    std::ofstream(root + "/notes.txt") << "hello";

    const auto film = lumora_test::run(VideoFileExtension::videoFile({root + "/film.MKV", FolderEntry::Kind::file}));
    ASSERT_TRUE(film);
    // The record holds the path and size 1500, with its remaining fields left at 0.0 and empty
    // text.
    EXPECT_EQ(*film, VideoFileModel(root + "/film.MKV", 1500, 0.0, ""));

    // The text file exists and is readable, so only its extension makes the result empty.
    EXPECT_FALSE(lumora_test::run(VideoFileExtension::videoFile({root + "/notes.txt", FolderEntry::Kind::file})));
}

TEST(VideoFile, AnUnreadableEntryIsLoggedAndSkipped)
{
    // The folder doesn't exist, so the entry can't be read even though its extension is a video
    // one.
    const std::string path = "/nonexistent-lumora-folder/gone.mp4";
    // The error goes to standard output, so the log is captured to check its level marker, its
    // method tag with the path, and the system error text.
    testing::internal::CaptureStdout();
    const auto record = lumora_test::run(VideoFileExtension::videoFile({path, FolderEntry::Kind::file}));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(record);
    EXPECT_NE(log.find("[E]"), std::string::npos) << log;
    EXPECT_NE(log.find("VideoFileExtension._mapFileSystemEntity(" + path + "): "), std::string::npos) << log;
    EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
}
