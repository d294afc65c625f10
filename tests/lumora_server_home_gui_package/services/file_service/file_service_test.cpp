/*
 * Tests how FileService lists a folder and hands back a chosen one. ScriptedChooser stands in for
 * the dialog and returns a fixed answer or throws. The VideoFolder fixture fills a temporary
 * folder with videos, non-videos, a folder named like a video, nested files and links, and
 * listings are compared with the order readdir reports. videosOf filters entries by extension and
 * describes them with VideoFileExtension. Other tests cover empty folders, listing errors with
 * their reason and stdout log, and returned choices.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/application_exception.hpp"
#include "lumora_test/event_loop.hpp"
#include "services/file_service/file_service.hpp"
#include "utils/video_file_extension.hpp"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// Hands out a fixed answer, or fails, as the user's choice.
class ScriptedChooser : public FolderChooser {
public:
    // fail makes chooseFolder throw in place of answering; answer is returned as is, nullopt
    // standing for a cancelled dialog.
    explicit ScriptedChooser(std::optional<std::string> answer, bool fail = false)
        : _answer(std::move(answer)), _fail(fail)
    {
    }
    QCoro::Task<std::optional<std::string>> chooseFolder() override
    {
        // Its text is the exact message AFailingChooserFailsWithItsText expects from the
        // ApplicationException.
        if (_fail) throw std::runtime_error("The dialog could not be shown");
        co_return _answer;
    }

private:
    std::optional<std::string> _answer;
    bool _fail;
};

FileService serviceChoosing(std::optional<std::string> answer, bool fail = false)
{
    return FileService(std::make_shared<ScriptedChooser>(std::move(answer), fail));
}

void write(const fs::path& path, std::size_t size)
{
    // Writes size copies of 'v', so the file's size is exactly size, e.g. 2048 bytes for
    // b-film.mp4.
    std::ofstream(path) << std::string(size, 'v');
}

// The names as the file system itself reports them, in its order.
std::vector<std::string> readdirOrder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// What the server controller does with a folder: list, keep videos, describe them in order.
std::vector<VideoFileModel> videosOf(FileService& service, const std::string& folder)
{
    std::vector<VideoFileModel> videos;
    for (const auto& entry : lumora_test::run(service.getFilesByDirectory(folder))) {
        // Entries without a video extension are dropped before any description is attempted.
        if (!VideoFileExtension::isVideoFile(entry.path)) continue;
        // An entry that videoFile cannot describe gives no value and is dropped, as broken.avi is
        // below.
        if (auto video = lumora_test::run(VideoFileExtension::videoFile(entry))) videos.push_back(*video);
    }
    return videos;
}

class VideoFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The names test an uppercase extension, a name that is only an extension, hidden and
        // non-video files, mp3 and ts, a folder with a video extension, nested files, and links to
        // a file, to a folder and to a missing file.
        write(root / "b-film.mp4", 2048);
        write(root / "A-FILM.MKV", 10);
        write(root / ".mkv", 7);
        write(root / ".DS_Store", 3);
        write(root / "notes.txt", 5);
        write(root / "song.mp3", 5);
        write(root / "clip.ts", 5);
        fs::create_directory(root / "clips.mov");
        write(root / "clips.mov" / "inner.mp4", 99);
        fs::create_directory(root / "season");
        write(root / "season" / "episode.mp4", 99);
        fs::create_symlink(root / "b-film.mp4", root / "link-to-film.webm");
        fs::create_symlink(root / "season", root / "link-to-season");
        fs::create_symlink(root / "missing.mp4", root / "broken.avi");
    }

    // Declared before root, because members are initialised in declaration order and root reads
    // the temporary folder's path.
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    FileService service = serviceChoosing(std::nullopt);
};

} // namespace

TEST_F(VideoFolder, ListsEveryTopLevelEntryInFileSystemOrderFollowingLinks)
{
    const auto entries = lumora_test::run(service.getFilesByDirectory(root.string()));

    std::vector<std::string> names;
    for (const auto& entry : entries) {
        // Every path is the root, a slash and the name, so removing that prefix leaves the bare
        // name to compare with readdir.
        ASSERT_EQ(entry.path.rfind(root.string() + "/", 0), 0u) << entry.path;
        names.push_back(entry.path.substr(root.string().size() + 1));
    }
    // The listing keeps the file system's order and includes hidden files, non-videos and links.
    EXPECT_EQ(names, readdirOrder(root.string()));

    const auto kindOf = [&](const std::string& name) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const FolderEntry& e) { return e.path == (root / name).string(); });
        return found == entries.end() ? std::optional<FolderEntry::Kind>() : found->kind;
    };
    // Links are followed: a file link counts as a file and a folder link as a folder, while a
    // broken link stays a link; nothing inside a subfolder is listed.
    EXPECT_EQ(kindOf("b-film.mp4"), FolderEntry::Kind::file);
    EXPECT_EQ(kindOf("clips.mov"), FolderEntry::Kind::folder);
    EXPECT_EQ(kindOf("link-to-film.webm"), FolderEntry::Kind::file);
    EXPECT_EQ(kindOf("link-to-season"), FolderEntry::Kind::folder);
    EXPECT_EQ(kindOf("broken.avi"), FolderEntry::Kind::link);
    EXPECT_EQ(kindOf("inner.mp4"), std::nullopt);
}

TEST_F(VideoFolder, KeepsTheTopLevelVideosInListingOrder)
{
    const auto videos = videosOf(service, root.string());

    std::vector<std::string> expected;
    // Expected: the uppercase MKV, the bare .mkv, the folder clips.mov and the file link, in
    // readdir order; ts, mp3, txt and the folder link are not among them.
    for (const auto& name : readdirOrder(root.string()))
        if (name == "b-film.mp4" || name == "A-FILM.MKV" || name == ".mkv" || name == "clips.mov"
            || name == "link-to-film.webm")
            expected.push_back((root / name).string());
    std::vector<std::string> paths;
    for (const auto& video : videos) paths.push_back(video.path());
    EXPECT_EQ(paths, expected) << "broken.avi cannot be read and is skipped";

    // Describing a video here only fills in the size: duration stays 0 and the thumbnail empty.
    for (const auto& video : videos) {
        EXPECT_EQ(video.duration(), 0.0);
        EXPECT_EQ(video.thumbnail(), "");
    }
    const auto sizeOf = [&](const std::string& name) {
        for (const auto& video : videos)
            if (video.path() == (root / name).string()) return video.size();
        // -1 marks a name that is missing from the videos.
        return std::int64_t(-1);
    };
    EXPECT_EQ(sizeOf("b-film.mp4"), 2048);
    EXPECT_EQ(sizeOf("link-to-film.webm"), 2048);
    EXPECT_EQ(sizeOf(".mkv"), 7);
    struct stat folderStatus {};
    // A folder's size is whatever stat reports for the directory, so it is read here rather than
    // fixed.
    ASSERT_EQ(::stat((root / "clips.mov").c_str(), &folderStatus), 0);
    EXPECT_EQ(sizeOf("clips.mov"), folderStatus.st_size);
}

TEST_F(VideoFolder, AFolderGivenWithATrailingSlashYieldsPlainPaths)
{
    const auto entries = lumora_test::run(service.getFilesByDirectory(root.string() + "/"));
    ASSERT_FALSE(entries.empty());
    // Joining a folder that ends in a slash with each name must not leave a double slash.
    for (const auto& entry : entries) EXPECT_EQ(entry.path.find("//"), std::string::npos) << entry.path;
}

TEST(FileServiceListing, EmptyFoldersAndFoldersWithoutVideosYieldNoVideos)
{
    QTemporaryDir empty, noVideos;
    write(fs::path(noVideos.path().toStdString()) / "a.txt", 1);
    auto service = serviceChoosing(std::nullopt);
    // An empty folder lists nothing; a folder holding only a.txt does list it, yet yields no
    // videos.
    EXPECT_TRUE(lumora_test::run(service.getFilesByDirectory(empty.path().toStdString())).empty());
    EXPECT_TRUE(videosOf(service, noVideos.path().toStdString()).empty());
}

TEST(FileServiceListing, AFolderThatCannotBeListedFailsWithItsReason)
{
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/plain.txt";
    write(file, 1);
    struct Case {
        std::string path;
        std::string reason;
    };
    // Each case pairs a path with the system reason its failure must contain: a missing path, a
    // plain file, and an empty path.
    const Case cases[] = {
        {dir.path().toStdString() + "/gone", "No such file or directory"},
        {file, "Not a directory"},
        {"", "No such file or directory"},
    };
    auto service = serviceChoosing(std::nullopt);
    for (const auto& c : cases) {
        // The failure is also printed to stdout; capturing it lets the test check that line and
        // keeps it out of the test output.
        testing::internal::CaptureStdout();
        try {
            lumora_test::run(service.getFilesByDirectory(c.path));
            ADD_FAILURE() << c.path;
        } catch (const ApplicationException& error) {
            // The message names the path in quotes, e.g. path = '' for the empty case.
            EXPECT_NE(error.message().find("Directory listing failed, path = '" + c.path + "'"), std::string::npos)
                << error.message();
            EXPECT_NE(error.message().find(c.reason), std::string::npos) << error.message();
        }
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Directory listing failed"), std::string::npos);
    }
}

TEST(FileServiceChoice, TheChosenFolderIsReturnedAsThePathOfThatFolder)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // "/Users/ann/Movies" does not name this folder here, so the chosen path is kept.
    fs::create_directories(root + "/System/Volumes/Data/Users/ann/Movies");
    fs::create_directories(root + "/home/bob/Users/clips");
    struct Case {
        std::optional<std::string> chosen;
        std::optional<std::string> returned;
    };
    // Every chosen path comes back unchanged whether or not it exists here, and a cancelled choice
    // (nullopt) comes back as nullopt.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {root, root},
        {root + "/System/Volumes/Data/Users/ann/Movies", root + "/System/Volumes/Data/Users/ann/Movies"},
        {root + "/home/bob/Users/clips", root + "/home/bob/Users/clips"},
        {"/Users/ann/Movies", "/Users/ann/Movies"},
        {"/media/usb/My Videos", "/media/usb/My Videos"},
    };
    for (const auto& c : cases) {
        auto service = serviceChoosing(c.chosen);
        EXPECT_EQ(lumora_test::run(service.getDirectoryPath()), c.returned) << c.chosen.value_or("(cancelled)");
    }
}

TEST(FileServiceChoice, AFailingChooserFailsWithItsText)
{
    auto service = serviceChoosing(std::nullopt, true);
    // Captured only to keep the log out of the test output; the captured text is not checked.
    testing::internal::CaptureStdout();
    try {
        lumora_test::run(service.getDirectoryPath());
        ADD_FAILURE();
    } catch (const ApplicationException& error) {
        EXPECT_EQ(error.message(), "The dialog could not be shown");
    }
    testing::internal::GetCapturedStdout();
}
