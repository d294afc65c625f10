// The library service over real folders: the top-level listing the controller mirrors and the
// served-videos table, beside the whole tree; versions that only grow, also across folders.

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/file_service/file_service.hpp"
#include "services/file_service/no_folder_chooser.hpp"
#include "services/library/library_service.hpp"

using namespace lumora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    // Each file holds its own name.
    std::ofstream(path) << path.filename().string();
}

// open reads the folder and describe adds the videos' descriptions; each is run to completion
// between beginPick and endPick.
void pick(LibraryService& library, const std::string& folder)
{
    library.beginPick();
    lumora_test::run(library.open(folder));
    lumora_test::run(library.describe());
    library.endPick();
}

std::vector<std::string> names(const LibraryService::Listing& listing)
{
    std::vector<std::string> names;
    // A listing whose descriptions are absent gives no names. The names are sorted so the check
    // does not depend on the listing's order.
    if (listing.videos)
        for (const auto& video : *listing.videos) names.push_back(video.name());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(LibraryService, TheTopLevelIsListedAndServedWhileTheTreeHoldsEveryDepth)
{
    const QTemporaryDir first;
    const QTemporaryDir second;
    const fs::path one = first.path().toStdString();
    const fs::path two = second.path().toStdString();
    for (const char* path : {"a.mp4", "b.mkv", "notes.txt", "Sub/c.mkv", "Sub/Deeper/d.webm"}) write(one / path);
    write(two / "Other/e.mkv");

    LibraryService library(std::make_shared<FileService>(std::make_shared<NoFolderChooser>()));
    std::vector<LibraryService::Listing> heard;
    std::vector<std::uint64_t> treeVersions;
    library.listen([&](const LibraryService::Listing& listing) { heard.push_back(listing); });
    library.listenTree([&](const LibraryTree::Snapshot& tree) { treeVersions.push_back(tree->version); });

    pick(library, one.string());
    // Only the two videos directly in the folder are listed; notes.txt and the subfolders' videos
    // are not.
    EXPECT_EQ(names(library.listing()), (std::vector<std::string>{"a.mp4", "b.mkv"}));
    // Read, its descriptions absent; describing; described.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].videos, nullptr);
    EXPECT_TRUE(heard[1].describing);
    EXPECT_FALSE(heard[2].describing);
    EXPECT_LT(heard[0].version, heard[2].version);
    EXPECT_EQ(library.pathOf("a.mp4"), (one / "a.mp4").string());
    // Only top-level videos are served: a nested path, a file that is not a video, a path leaving
    // the folder, an absolute path and an empty one all give nothing.
    for (const char* notServed : {"Sub/c.mkv", "notes.txt", "../a.mp4", "/a.mp4", ""})
        EXPECT_FALSE(library.pathOf(notServed)) << notServed;

    // The tree is filled after the pick and holds all four videos at any depth, so it is awaited.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return library.tree()->videoCount() == 4; }));
    const auto tree = library.tree();
    EXPECT_NE(tree->video("Sub/Deeper/d.webm"), nullptr);
    EXPECT_EQ(tree->absolutePath("Sub/c.mkv"), (one / "Sub/c.mkv").string());

    pick(library, two.string());
    EXPECT_TRUE(names(library.listing()).empty());
    // After the second pick, the first folder's videos are no longer served.
    EXPECT_FALSE(library.pathOf("a.mp4"));
    ASSERT_TRUE(lumora_test::waitUntil([&] { return library.tree()->video("Other/e.mkv") != nullptr; }));
    // The tree's version keeps growing even though a different folder was chosen.
    EXPECT_GT(library.tree()->version, tree->version);
    EXPECT_EQ(library.tree()->videoCount(), 1u);
    EXPECT_TRUE(std::is_sorted(treeVersions.begin(), treeVersions.end()));
    // No two published tree versions are equal, so together with the sort check they strictly
    // increase.
    EXPECT_EQ(std::adjacent_find(treeVersions.begin(), treeVersions.end()), treeVersions.end()) << "each one new";
}
