#include <gtest/gtest.h>

#include "services/library/served_videos.hpp"
#include "tree_of.hpp"

using lumora::ServedVideos;

TEST(ServedVideos, FindsListedVideosByTheirNameOnlyAndTellsOfRealChanges)
{
    ServedVideos videos;
    int told = 0;
    const int handle = videos.listen([&] { ++told; });

    videos.setPaths({"/films/b.mkv", "/films/a <x>.mp4", "/films/été.mp4"});
    EXPECT_EQ(told, 1);
    EXPECT_EQ(videos.pathOf("a <x>.mp4"), "/films/a <x>.mp4");
    EXPECT_EQ(videos.pathOf(QString::fromUtf8("été.mp4")), "/films/été.mp4");
    EXPECT_EQ(videos.paths(), (std::vector<std::string>{"/films/a <x>.mp4", "/films/b.mkv", "/films/été.mp4"}));
    for (const char* name : {"", "c.mp4", "/films/b.mkv", "films/b.mkv", "../b.mkv", "B.MKV", "b.mkv/"})
        EXPECT_FALSE(videos.pathOf(name).has_value()) << name;

    // The same list in another order is no change; a different one is.
    videos.setPaths({"/films/été.mp4", "/films/b.mkv", "/films/a <x>.mp4"});
    EXPECT_EQ(told, 1);
    videos.setPaths({"/films/b.mkv"});
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(videos.pathOf("a <x>.mp4").has_value());

    videos.unlisten(handle);
    videos.setPaths({});
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(videos.paths().empty());
}

TEST(ServedVideos, FindsTheTreesVideosByTheirRelativePathBesideTheTopLevel)
{
    ServedVideos videos;
    int told = 0;
    videos.listen([&] { ++told; });
    videos.setPaths({"/films/b.mkv"});
    const auto tree = library_test::treeOf("/films", {"b.mkv", "Shows/S1/E01.mkv", "Shows/E00.mkv", "a\\b.mkv"});
    videos.setTree(tree);
    EXPECT_EQ(told, 2);
    videos.setTree(tree);
    EXPECT_EQ(told, 2);

    EXPECT_EQ(videos.pathOf("b.mkv"), "/films/b.mkv");
    EXPECT_EQ(videos.pathOf("Shows/S1/E01.mkv"), "/films/Shows/S1/E01.mkv");
    EXPECT_EQ(videos.relativePathOf("/films/Shows/S1/E01.mkv"), "Shows/S1/E01.mkv");
    EXPECT_EQ(videos.relativePathOf("/films/b.mkv"), "b.mkv");
    // The top level is what the listing says: the tree gives only what lies below it.
    EXPECT_FALSE(videos.pathOf("a\\b.mkv").has_value());
    for (const char* path :
         {"Shows", "Shows/S1", "Shows/S1/", "/Shows/S1/E01.mkv", "Shows/S1/../S1/E01.mkv", "E01.mkv"})
        EXPECT_FALSE(videos.pathOf(path).has_value()) << path;
    EXPECT_EQ(videos.paths(),
              (std::vector<std::string>{"/films/Shows/E00.mkv", "/films/Shows/S1/E01.mkv", "/films/b.mkv"}));

    videos.setTree(library_test::treeOf("/films", {}));
    EXPECT_EQ(told, 3);
    EXPECT_EQ(videos.paths(), (std::vector<std::string>{"/films/b.mkv"}));
}

TEST(ServedVideos, KeepsNamesAsTheirBytes)
{
    ServedVideos videos;
    // A '\' is part of a name; two names that are not UTF-8 stay two.
    videos.setPaths({"/films/back\\slash.mp4", "/films/\xff.mkv", "/films/\xfe.mkv", "/films/100% #1 ?.mkv"});
    for (const char* name : {"back\\slash.mp4", "\xff.mkv", "\xfe.mkv", "100% #1 ?.mkv"})
        EXPECT_EQ(videos.pathOf(name), "/films/" + std::string(name)) << name;
    EXPECT_EQ(videos.paths().size(), 4U);
    EXPECT_FALSE(videos.pathOf("slash.mp4").has_value());
}

namespace {

using Snapshot = lumora::LibraryTreeSnapshot;

// `tree` with the record of the video at `path` changed (its size), every other folder shared.
std::shared_ptr<const Snapshot> resized(const std::shared_ptr<const Snapshot>& tree, const std::string& path)
{
    auto copy = std::make_shared<Snapshot>(*tree);
    const std::string folder = path.substr(0, path.rfind('/'));
    auto changed = std::make_shared<Snapshot::Folder>(*tree->folders.at(folder));
    for (auto& video : changed->videos)
        if (video.path == path) video.size += 1;
    copy->folders[folder] = std::move(changed);
    copy->sortAll();
    return copy;
}

// What a full reading of `tree` serves: the top level's videos and every one below it.
std::map<std::string, std::string, std::less<>> servedFrom(const Snapshot& tree, const std::vector<std::string>& top)
{
    std::map<std::string, std::string, std::less<>> all;
    for (const auto* video : tree.allVideos())
        if (video->path.find('/') != std::string::npos) all.emplace(video->path, tree.root + "/" + video->path);
    for (const auto& path : top) all.emplace(path.substr(path.rfind('/') + 1), path);
    return all;
}

} // namespace

TEST(ServedVideos, FollowsATreeChangeByChangeAsAFullReadingWould)
{
    struct Step {
        const char* what;
        std::string root;
        std::vector<std::string> videos;
        // Instead of `videos`: the tree before, with this video's record changed.
        std::string resize;
    };
    const std::vector<std::string> first{"a.mkv", "Shows/S1/E01.mkv", "Shows/S1/E02.mkv", "Shows/S2/E01.mkv",
                                         "Films/x.mkv"};
    const std::vector<Step> steps{
        {"the first tree", "/films", first, ""},
        {"one video added",
         "/films",
         {"a.mkv", "Shows/S1/E01.mkv", "Shows/S1/E02.mkv", "Shows/S1/E03.mkv", "Shows/S2/E01.mkv", "Films/x.mkv"},
         ""},
        {"one video removed",
         "/films",
         {"a.mkv", "Shows/S1/E01.mkv", "Shows/S1/E03.mkv", "Shows/S2/E01.mkv", "Films/x.mkv"},
         ""},
        {"a video rewritten in place", "/films", {}, "Shows/S2/E01.mkv"},
        {"a folder gone", "/films", {"a.mkv", "Shows/S1/E01.mkv", "Shows/S1/E03.mkv", "Films/x.mkv"}, ""},
        {"a folder deep down new",
         "/films",
         {"a.mkv", "Shows/S1/E01.mkv", "Shows/S1/E03.mkv", "Films/x.mkv", "New/Deeper/Still/one.mkv"},
         ""},
        {"a video moved to another folder",
         "/films",
         {"a.mkv", "Shows/S1/E01.mkv", "Shows/S1/E03.mkv", "Shows/S1/x.mkv", "New/Deeper/Still/one.mkv"},
         ""},
        {"names the natural order finds equal",
         "/films",
         {"a.mkv", "Shows/S1/E01.mkv", "Shows/S1/e01.mkv", "Shows/S1/E001.mkv", "Shows/S1/E03.mkv", "Shows/S1/x.mkv",
          "New/Deeper/Still/one.mkv"},
         ""},
        {"the same videos below another folder",
         "/other",
         {"a.mkv", "Shows/S1/E01.mkv", "Shows/S1/e01.mkv", "Shows/S1/E001.mkv", "Shows/S1/E03.mkv", "Shows/S1/x.mkv",
          "New/Deeper/Still/one.mkv"},
         ""},
        {"nothing", "/other", {}, ""},
    };

    ServedVideos videos;
    int told = 0;
    videos.listen([&] { ++told; });
    const std::vector<std::string> top{"/films/a.mkv"};
    videos.setPaths(top);
    std::shared_ptr<const Snapshot> tree = library_test::treeOf("/films", {});
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = videos.byRelativePath();
        const int toldBefore = told;
        const std::uint64_t versionBefore = videos.version();
        tree = step.resize.empty() ? library_test::treeOf(step.root, step.videos, tree) : resized(tree, step.resize);
        videos.setTree(tree);

        const auto expected = servedFrom(*tree, top);
        EXPECT_EQ(videos.byRelativePath(), expected);
        for (const auto& [relative, path] : expected) EXPECT_EQ(videos.relativePathOf(path), relative);
        for (const auto& [relative, path] : before)
            if (!expected.contains(relative)) EXPECT_FALSE(videos.relativePathOf(path).has_value()) << path;
        // Listeners hear of a change of the list, and only of one.
        EXPECT_EQ(told - toldBefore, before != expected ? 1 : 0);
        EXPECT_EQ(videos.version() != versionBefore, before != expected);
    }
}
