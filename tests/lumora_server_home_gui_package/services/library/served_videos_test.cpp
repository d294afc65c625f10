/*
 * Checks ServedVideos, which maps a requested name to a full path from two sources. The first is a
 * flat list given to setPaths, whose entries match only by their bare file name. The second is a
 * tree given to setTree, whose videos below its root match by their path relative to that root.
 * Listeners added with listen are counted once per call that changes the result and are no longer
 * told after unlisten. paths() returns every served path, sorted as the expected vectors show.
 */
#include <gtest/gtest.h>

#include "services/library/served_videos.hpp"
#include "tree_of.hpp"

using lumora::ServedVideos;

TEST(ServedVideos, FindsListedVideosByTheirNameOnlyAndTellsOfRealChanges)
{
    ServedVideos videos;
    int told = 0;
    // The handle is kept so the listener can be removed later; told is captured by reference, so
    // each notification shows up right after the setPaths call that caused it.
    const int handle = videos.listen([&] { ++told; });

    videos.setPaths({"/films/b.mkv", "/films/a <x>.mp4", "/films/été.mp4"});
    EXPECT_EQ(told, 1);
    EXPECT_EQ(videos.pathOf("a <x>.mp4"), "/films/a <x>.mp4");
    EXPECT_EQ(videos.pathOf(QString::fromUtf8("été.mp4")), "/films/été.mp4");
    EXPECT_EQ(videos.paths(), (std::vector<std::string>{"/films/a <x>.mp4", "/films/b.mkv", "/films/été.mp4"}));
    // Only a bare file name exactly as listed matches: the empty name, an unlisted name, the full
    // path, a partial path, a parent reference, another case and a trailing slash all miss.
    for (const char* name : {"", "c.mp4", "/films/b.mkv", "films/b.mkv", "../b.mkv", "B.MKV", "b.mkv/"})
        EXPECT_FALSE(videos.pathOf(name).has_value()) << name;

    // The same list in another order is no change; a different one is.
    videos.setPaths({"/films/été.mp4", "/films/b.mkv", "/films/a <x>.mp4"});
    EXPECT_EQ(told, 1);
    videos.setPaths({"/films/b.mkv"});
    EXPECT_EQ(told, 2);
    // The new list replaced the old one, so the dropped name no longer resolves.
    EXPECT_FALSE(videos.pathOf("a <x>.mp4").has_value());

    videos.unlisten(handle);
    // After unlisten even a real change, emptying the list, leaves told at 2.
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
    videos.setTree(*tree);
    // Adding the tree is one change, taking told from 1 to 2; setting the same tree again is none.
    EXPECT_EQ(told, 2);
    videos.setTree(*tree);
    EXPECT_EQ(told, 2);

    EXPECT_EQ(videos.pathOf("b.mkv"), "/films/b.mkv");
    EXPECT_EQ(videos.pathOf("Shows/S1/E01.mkv"), "/films/Shows/S1/E01.mkv");
    EXPECT_EQ(videos.relativePathOf("/films/Shows/S1/E01.mkv"), "Shows/S1/E01.mkv");
    EXPECT_EQ(videos.relativePathOf("/films/b.mkv"), "b.mkv");
    // The top level is what the listing says: the tree gives only what lies below it.
    EXPECT_FALSE(videos.pathOf("a\\b.mkv").has_value());
    // Folder names, a trailing slash, a leading slash, dot segments and a bare name from a
    // subfolder all miss: a tree video matches only by its exact relative path.
    for (const char* path :
         {"Shows", "Shows/S1", "Shows/S1/", "/Shows/S1/E01.mkv", "Shows/S1/../S1/E01.mkv", "E01.mkv"})
        EXPECT_FALSE(videos.pathOf(path).has_value()) << path;
    // The listed b.mkv and the two tree videos under Shows are merged; "/films/Shows" sorts before
    // "/films/b.mkv" because uppercase S comes before lowercase b.
    EXPECT_EQ(videos.paths(),
              (std::vector<std::string>{"/films/Shows/E00.mkv", "/films/Shows/S1/E01.mkv", "/films/b.mkv"}));

    // An empty tree drops the two tree videos, which is a change, and leaves only the listed path.
    videos.setTree(*library_test::treeOf("/films", {}));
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
    // The text after the backslash is not a name on its own, so the backslash is not read as a
    // separator.
    EXPECT_FALSE(videos.pathOf("slash.mp4").has_value());
}
