#include <gtest/gtest.h>

#include "services/library/served_videos.hpp"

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
