#pragma once

#include <vector>

#include "services/library/library_tree_snapshot.hpp"

namespace lumora {

// The videos below the top level (the top level is the listing's) that differ between two trees.
// The reader shares the folders that did not change between its snapshots, so only the folders the
// two trees do not share are compared: a file added in one folder costs that folder, not the tree.
// Two trees of different roots share nothing: every video of one is gone, every one of the other new.
struct TreeChanges {
    using Video = LibraryTreeSnapshot::Video;

    // Videos of `after` at a path `before` had not.
    std::vector<const Video*> added;
    // Videos of `after` at a path `before` had too, with a different record (size, times).
    std::vector<const Video*> changed;
    // Videos of `before` at a path `after` has not.
    std::vector<const Video*> removed;

    static TreeChanges between(const LibraryTreeSnapshot& before, const LibraryTreeSnapshot& after);
    bool empty() const { return added.empty() && changed.empty() && removed.empty(); }
};

} // namespace lumora
