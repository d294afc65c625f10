// The library's tree of a real folder: layouts made on disk (links, loops, a folder that cannot be
// read, hidden and system folders) with the videos expected, folders created, moved and removed
// while it is watched, and the system's watches running out (a stand-in kernel).

#include <filesystem>
#include <fstream>
#include <set>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/library/library_tree.hpp"
#include "services/library/natural_order.hpp"

using namespace lumora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Makes entries below `root`: "d path" a folder, "f path" a file (its path as content),
// "l path -> target" a symbolic link (target as written).
void make(const fs::path& root, const std::vector<std::string>& entries)
{
    // The first character gives the kind of entry and the path starts at the third, after the kind
    // and a space.
    for (const auto& entry : entries) {
        const std::string path = entry.substr(2);
        switch (entry[0]) {
        case 'd': fs::create_directories(root / path); break;
        case 'f':
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path) << path;
            break;
        case 'l': {
            const auto arrow = path.find(" -> ");
            fs::create_directories((root / path.substr(0, arrow)).parent_path());
            // The target is stored exactly as written, so a relative target resolves from the
            // folder holding the link.
            fs::create_symlink(path.substr(arrow + 4), root / path.substr(0, arrow));
            break;
        }
        // FAIL returns from this function, so the entries after an unknown kind are not made.
        default: FAIL() << entry;
        }
    }
}

std::vector<std::string> videos(const LibraryTreeSnapshot& tree)
{
    std::vector<std::string> paths;
    for (const auto* video : tree.allVideos()) paths.push_back(video->path);
    return paths;
}

// The search resumes one character past each match, so overlapping matches are counted too.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Root reads what its permissions deny only without these two capabilities: they leave this
// thread's effective set (and that of the threads it starts) while the object lives.
class WithoutReadOverride {
public:
    WithoutReadOverride()
    {
        ::syscall(SYS_capget, &_header, _saved);
        __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
        // Both capabilities number below 32, so clearing them in the first word's effective set is
        // enough; the permitted set keeps them, so they can be restored.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &_header, reduced);
    }
    // Gives back exactly the sets read at construction; copying is deleted so this runs once.
    ~WithoutReadOverride() { ::syscall(SYS_capset, &_header, _saved); }
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    // pid 0 means the calling thread.
    __user_cap_header_struct _header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct _saved[2]{};
};

// Short periods keep the waits for folders that come back or are not watched brief.
LibraryTree::Settings quick()
{
    LibraryTree::Settings settings;
    settings.unwatchedEvery = 300ms;
    settings.lookAgain = 300ms;
    return settings;
}

struct Reading {
    // Each snapshot published counts once. published is declared before tree, so it is set to zero
    // before the tree can call back, and the tree is destroyed first.
    explicit Reading(const fs::path& root, LibraryTree::Settings settings = quick())
        : tree(root.string(), std::move(settings), 0, [this](const LibraryTree::Snapshot&) { ++published; })
    {
    }
    bool read()
    {
        // Waits for the first publication, which comes once the folder has been read.
        return lumora_test::waitUntil([&] { return published > 0; }, 10s);
    }
    // Waits for the tree to list exactly `expected`.
    bool lists(const std::vector<std::string>& expected, std::chrono::milliseconds within = 3s)
    {
        // Compares the whole list in order, so an extra, missing or misplaced video keeps it
        // waiting.
        return lumora_test::waitUntil([&] { return videos(*tree.snapshot()) == expected; }, within);
    }

    int published = 0;
    LibraryTree tree;
};

} // namespace

TEST(NaturalOrder, OrdersNamesAsPeopleDo)
{
    const std::vector<std::string> ordered = {"1 one", "01 two",    "2",          "10",           "a",
                                              "B",     "episode 2", "Episode 10", "episode 10 b", "z"};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        // Both directions are checked, so neighbours are strictly ordered and never tie.
        EXPECT_TRUE(NaturalOrder::less(ordered[i], ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_FALSE(NaturalOrder::less(ordered[i + 1], ordered[i])) << ordered[i + 1] << " !< " << ordered[i];
    }
    EXPECT_EQ(NaturalOrder::compare("same", "same"), 0);
}

TEST(NaturalOrder, NumbersByValueLettersWithoutCaseAndATotalOrder)
{
    std::vector<std::string> names = {
        "Episode 10.mkv", "episode 2.mkv", "Episode 02.mkv", "Episode 1.mkv", "Extra.mkv", "Episode 2.mkv", "a", "B"};
    std::sort(names.begin(), names.end(), NaturalOrder());
    // Names equal but for case or leading zeros still get a fixed order: "Episode 02" before
    // "Episode 2" before "episode 2". Numbers compare by value, so 2 comes before 10.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "Episode 1.mkv", "Episode 02.mkv", "Episode 2.mkv",
                                               "episode 2.mkv", "Episode 10.mkv", "Extra.mkv"}));
}

TEST(LibraryTree, LayoutsGiveTheirVideosEachOnceWithOneLogLinePerSkippedLinkOrFolder)
{
    struct Case {
        const char* name;
        std::vector<std::string> layout;
        std::vector<std::string> expected;
        // Text expected once in the log, if any.
        std::string logged;
        // The folder made unreadable, if any.
        std::string locked;
    };
    const QTemporaryDir outside;
    const std::string elsewhere = outside.path().toStdString();
    // Files outside the read folder, reached only through links in one case.
    make(elsewhere, {"f Extras/Trailer.mp4", "f Extras/notes.txt"});
    const Case cases[] = {
        {"nested series",
         {"f Movies/Film (2010)/Film (2010).mkv", "f Movies/Film (2010)/Film (2010).srt",
          "f Shows/Some Show/Season 1/Some Show S01E10.mkv", "f Shows/Some Show/Season 1/Some Show S01E02.mkv",
          "f Shows/Some Show/Season 2/Some Show S02E01.webm", "f Loose.mp4", "f notes.txt", "d Empty/Deeper"},
         {"Loose.mp4", "Movies/Film (2010)/Film (2010).mkv", "Shows/Some Show/Season 1/Some Show S01E02.mkv",
          "Shows/Some Show/Season 1/Some Show S01E10.mkv", "Shows/Some Show/Season 2/Some Show S02E01.webm"},
         "",
         ""},
        {"two links to each other",
         {"f a/one.mkv", "f b/two.mkv", "l a/to b -> ../b", "l b/to a -> ../a"},
         {"a/one.mkv", "b/two.mkv"},
         "a/to b: it leads to ",
         ""},
        {"a link to a parent",
         {"f Series/S1/E1.mkv", "l Series/S1/again -> ..", "l Series/top -> .."},
         {"Series/S1/E1.mkv"},
         "Series/S1/again: it leads to ",
         ""},
        {"a link out of the folder, and a second way to it",
         {"f Own/own.mkv", "l Own/Extras -> " + elsewhere + "/Extras", "l Same Extras -> " + elsewhere + "/Extras",
          "l broken.mkv -> nowhere.mkv", "l Linked.mkv -> Own/own.mkv"},
         {"Linked.mkv", "Own/own.mkv", "Same Extras/Trailer.mp4"},
         "Own/Extras: it leads to ",
         ""},
        {"an unreadable folder",
         {"f Open/a.mkv", "f Locked/secret.mkv", "f Locked/Inner/deep.mkv", "f z.mp4"},
         {"Open/a.mkv", "z.mp4"},
         "Locked (Permission denied): its videos are left out.",
         "Locked"},
        {"hidden and system folders",
         {"f .hidden/a.mkv", "f .Trash-1000/files/b.mkv", "f lost+found/c.mkv", "f @eaDir/d.mkv",
          "f $RECYCLE.BIN/e.mkv", "f System Volume Information/f.mkv", "f .g.mkv", "f Visible/.h.mkv",
          "f Visible/i.mkv", "f clips.mov/j.mp4"},
         {"clips.mov/j.mp4", "Visible/i.mkv"},
         "",
         ""},
    };
    for (const auto& c : cases) {
        const QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        make(root, c.layout);
        std::optional<WithoutReadOverride> unprivileged;
        if (!c.locked.empty()) {
            // Without the capabilities dropped below, root would read the folder despite these
            // permissions.
            fs::permissions(root / c.locked, fs::perms::none);
            unprivileged.emplace();
            // Makes sure the folder really cannot be opened, or the case would prove nothing.
            DIR* readable = ::opendir((root / c.locked).c_str());
            const bool denied = readable == nullptr;
            if (readable) ::closedir(readable);
            ASSERT_TRUE(denied) << c.name << ": still readable";
        }
        // Checked once the log is taken back: failures are written where it goes.
        bool read = false;
        int published = 0;
        std::vector<std::string> listed;
        std::size_t counted = 0;
        testing::internal::CaptureStdout();
        {
            Reading reading(root);
            read = reading.read();
            // Leaves time for a second publication, which must not come.
            lumora_test::spin(100ms);
            published = reading.published;
            listed = videos(*reading.tree.snapshot());
            counted = reading.tree.snapshot()->videoCount();
        }
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(published, 1) << c.name << ": published once";
        EXPECT_EQ(listed, c.expected) << c.name;
        EXPECT_EQ(counted, c.expected.size()) << c.name;
        if (!c.logged.empty()) {
            EXPECT_EQ(occurrences(log, c.logged), 1u) << c.name << "\n" << log;
        }
        // The capabilities come back first, then the owner's permissions, so the temporary folder
        // and everything in it can be removed.
        unprivileged.reset();
        if (!c.locked.empty()) fs::permissions(root / c.locked, fs::perms::owner_all);
    }
}

TEST(LibraryTree, FoldersSummariesAndVideoFieldsDescribeTheTree)
{
    const QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    make(root, {"f Shows/Show/Season 10/E1.mkv", "f Shows/Show/Season 9/E1.mkv", "f Shows/Show/Season 9/E2.mkv",
                "f Shows/extra.mp4", "f top.mkv"});
    // Names equal but for case or leading zeros, and a folder whose name starts another's.
    make(root, {"f Case/a/x.mkv", "f Case/A/y.mkv", "f Case/A b/z.mkv", "f Case/A.mkv", "f Case/Ep 01.mkv",
                "f Case/Ep 1.mkv", "f Case/ep 1.mkv", "f Case/Ep 2/w.mkv"});
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Set back a day, so this video's modification time is older than its arrival and than the
    // other files.
    fs::last_write_time(root / "Shows/Show/Season 10/E1.mkv", old);
    Reading reading(root);
    ASSERT_TRUE(reading.read());
    const auto& tree = *reading.tree.snapshot();
    ASSERT_NE(tree.folder(""), nullptr);
    // Only folders are listed here: the files at the top are not.
    EXPECT_EQ(tree.folder("")->folders, (std::vector<std::string>{"Case", "Shows"}));
    const auto all = videos(tree);
    // Four videos under Shows, one at the top and eight under Case make 13.
    EXPECT_EQ(all.size(), 13u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), NaturalOrder())) << testing::PrintToString(all);
    // Child folders are given as full paths and ordered by number, 9 before 10.
    EXPECT_EQ(tree.folder("Shows/Show")->folders,
              (std::vector<std::string>{"Shows/Show/Season 9", "Shows/Show/Season 10"}));
    EXPECT_EQ(tree.summary("").videos, 13u);
    EXPECT_EQ(tree.summary("Shows").videos, 4u);
    EXPECT_EQ(tree.summary("Shows/Show/Season 10").videos, 1u);
    EXPECT_EQ(tree.folder("Nothing"), nullptr);
    const auto* video = tree.video("Shows/Show/Season 10/E1.mkv");
    ASSERT_NE(video, nullptr);
    // make wrote the file's path as its content, so its size is the length of that path.
    EXPECT_EQ(video->size, std::int64_t(std::string("Shows/Show/Season 10/E1.mkv").size()));
    EXPECT_EQ(video->name(), "E1.mkv");
    EXPECT_GT(video->added, video->modified) << "it arrived after its modification time";
    EXPECT_EQ(tree.summary("Shows/Show/Season 10").newest, video->modified);
    // Shows also holds files written just now, so its newest is later than the backdated video.
    EXPECT_GT(tree.summary("Shows").newest, video->modified);
    EXPECT_EQ(tree.absolutePath("Shows/extra.mp4"), (root / "Shows/extra.mp4").string());
    // A folder, a name without its extension, a path leaving the tree, an absolute path and an
    // empty path all find no video.
    for (const char* notListed : {"Shows", "Shows/extra", "../top.mkv", "/top.mkv", ""})
        EXPECT_EQ(tree.video(notListed), nullptr) << notListed;
}

TEST(LibraryTree, FoldersCreatedMovedAndRemovedAreFollowedReadingOnlyWhatChanged)
{
    const QTemporaryDir folder;
    const QTemporaryDir away;
    const fs::path root = folder.path().toStdString();
    std::vector<std::string> layout;
    std::vector<std::string> expected;
    // Forty unrelated folders, so reading only what changed shows as a small count against them.
    for (int i = 0; i < 40; ++i) {
        layout.push_back("f Many/Folder " + std::to_string(i) + "/v.mkv");
        expected.push_back("Many/Folder " + std::to_string(i) + "/v.mkv");
    }
    make(root, layout);
    std::sort(expected.begin(), expected.end(), NaturalOrder());
    Reading reading(root);
    ASSERT_TRUE(reading.read());
    ASSERT_TRUE(reading.lists(expected));
    // Adds the given videos to the forty and sorts them naturally, as the tree lists them.
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), expected.begin(), expected.end());
        std::sort(more.begin(), more.end(), NaturalOrder());
        return more;
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> listed;
    };
    // Each step works on what the step before left, so the order cannot change.
    const Step steps[] = {
        {"three levels created",
         [&] {
             make(root, {"f A/a.mkv", "f A/B/b.mkv", "f A/B/C/c.mkv"});
         },
         with({"A/a.mkv", "A/B/b.mkv", "A/B/C/c.mkv"})},
        {"a video added three levels down", [&] { make(root, {"f A/B/C/c2.mkv"}); },
         with({"A/a.mkv", "A/B/b.mkv", "A/B/C/c.mkv", "A/B/C/c2.mkv"})},
        {"the top of the three renamed", [&] { fs::rename(root / "A", root / "Z"); },
         with({"Z/a.mkv", "Z/B/b.mkv", "Z/B/C/c.mkv", "Z/B/C/c2.mkv"})},
        {"the middle moved to another folder", [&] { fs::rename(root / "Z/B", root / "Many/B"); },
         with({"Z/a.mkv", "Many/B/b.mkv", "Many/B/C/c.mkv", "Many/B/C/c2.mkv"})},
        {"moved out of the folder", [&] { fs::rename(root / "Many/B", fs::path(away.path().toStdString()) / "B"); },
         with({"Z/a.mkv"})},
        {"moved in again", [&] { fs::rename(fs::path(away.path().toStdString()) / "B", root / "Z/B"); },
         with({"Z/a.mkv", "Z/B/b.mkv", "Z/B/C/c.mkv", "Z/B/C/c2.mkv"})},
        {"the three levels removed", [&] { fs::remove_all(root / "Z"); }, expected},
    };
    for (const auto& step : steps) {
        // The number of folders read so far, to measure how many the step causes.
        const auto read = reading.tree.foldersRead();
        step.act();
        EXPECT_TRUE(reading.lists(step.listed)) << step.what;
        // Lets late reads finish, then checks that the list has stayed as expected.
        lumora_test::spin(600ms);
        EXPECT_EQ(videos(*reading.tree.snapshot()), step.listed) << step.what;
        // The folders that changed and those that came, never the forty that did not.
        EXPECT_LE(reading.tree.foldersRead() - read, 6u) << step.what;
    }
}

TEST(LibraryTree, TheChosenFolderGoingAwayEmptiesTheTreeUntilItIsBack)
{
    const QTemporaryDir parent;
    const fs::path root = fs::path(parent.path().toStdString()) / "Videos";
    make(root, {"f Sub/a.mkv"});
    Reading reading(root);
    ASSERT_TRUE(reading.lists({"Sub/a.mkv"}));
    // Renamed within the parent, so the chosen path no longer exists.
    fs::rename(root, root.string() + " moved");
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !reading.tree.snapshot()->available; }, 3s));
    EXPECT_TRUE(videos(*reading.tree.snapshot()).empty());
    // A new folder with other content at the same path must be read afresh.
    make(root, {"f Back/b.mkv"});
    EXPECT_TRUE(reading.lists({"Back/b.mkv"}));
    EXPECT_TRUE(reading.tree.snapshot()->available);
}

TEST(LibraryTree, WhenTheWatchesRunOutTheLogSaysSoOnceAndUnwatchedFoldersAreReadAgain)
{
    const QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    make(root, {"f One/a.mkv", "f Two/b.mkv", "f Three/c.mkv", "f Four/d.mkv"});
    auto settings = quick();
    // Three watches, then the user's watches are used up.
    settings.kernel.addWatch = [given = 0](int fd, const char* path, std::uint32_t mask) mutable {
        if (given == 3) {
            errno = ENOSPC;
            return -1;
        }
        ++given;
        return ::inotify_add_watch(fd, path, mask);
    };
    testing::internal::CaptureStdout();
    {
        Reading reading(root, settings);
        ASSERT_TRUE(reading.lists({"Four/d.mkv", "One/a.mkv", "Three/c.mkv", "Two/b.mkv"}));
        // New files land in folders that may be unwatched, so they can only be found by the
        // rereads every unwatchedEvery, 300 ms.
        make(root, {"f Four/e.mkv", "f Two/f.mkv", "f Three/More/g.mkv"});
        EXPECT_TRUE(reading.lists(
            {"Four/d.mkv", "Four/e.mkv", "One/a.mkv", "Three/c.mkv", "Three/More/g.mkv", "Two/b.mkv", "Two/f.mkv"}));
    }
    const std::string log = testing::internal::GetCapturedStdout();
    // However many watches fail, the log explains the limit once, with one suggested command to
    // raise it.
    EXPECT_EQ(occurrences(log, "inotify watches per user (fs.inotify.max_user_watches) is used up"), 1u) << log;
    EXPECT_EQ(occurrences(log, "sudo sysctl fs.inotify.max_user_watches="), 1u) << log;
}
