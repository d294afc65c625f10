/*
 * Builds a LibraryTreeSnapshot for tests from a root and a list of video paths relative to it.
 * Each video goes into the folder named by the text before its last slash. Every ancestor folder
 * is created and linked into its parent only once. Each folder on the way, and the root under the
 * empty key, counts the video in its summary. Videos and subfolder names are then sorted with
 * NaturalOrder, and each folder is frozen into a shared const copy before sortAll runs.
 */
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/library/library_tree_snapshot.hpp"
#include "services/library/natural_order.hpp"

namespace library_test {

// A tree below `root` holding these videos (relative paths) and their folders, as the reader
// would publish it, for routes that look videos up in the tree.
inline std::shared_ptr<const lumora::LibraryTreeSnapshot> treeOf(const std::string& root,
                                                                 const std::vector<std::string>& videos)
{
    using Snapshot = lumora::LibraryTreeSnapshot;
    // Seeded with the root folder under the empty key, so an empty video list still yields a root
    // folder.
    std::map<std::string, Snapshot::Folder> folders{{"", Snapshot::Folder{}}};
    const auto parentOf = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    };
    auto tree = std::make_shared<Snapshot>();
    tree->root = root;
    for (const auto& video : videos) {
        std::string folder = parentOf(video);
        folders[folder].videos.push_back({video, 1, 0, 0});
        for (std::string child = folder; !child.empty(); child = parentOf(child)) {
            // Walks up from the video's folder: for "Shows/S1/E01.mkv" it links S1 into Shows and
            // Shows into the root, and the find keeps a second video from adding either link
            // twice.
            auto& parent = folders[parentOf(child)];
            if (std::find(parent.folders.begin(), parent.folders.end(), child) == parent.folders.end())
                parent.folders.push_back(child);
            folders[child].path = child;
            ++tree->summaries[child].videos;
        }
        ++tree->summaries[""].videos;
    }
    for (auto& [path, folder] : folders) {
        std::sort(folder.videos.begin(), folder.videos.end(),
                  [](const auto& a, const auto& b) { return lumora::NaturalOrder::less(a.name(), b.name()); });
        std::sort(folder.folders.begin(), folder.folders.end(), lumora::NaturalOrder::less);
        tree->folders.emplace(path, std::make_shared<const Snapshot::Folder>(std::move(folder)));
    }
    tree->sortAll();
    return tree;
}

} // namespace library_test
