/*
 * Compares two `LibraryTreeSnapshot`s folder by folder and collects pointers to the videos added,
 * changed and removed. The first pass walks `after`'s folders. A listed folder that is the very
 * same object in `before` is skipped, one missing from `before` gives all its videos as added, and
 * any other is merged against `before`'s by name. The second pass gives as removed every video of
 * `before`'s listed folders that `after` does not list. The pointers point into the two snapshots,
 * so they hold only while both live.
 */
#include "services/library/tree_changes.hpp"

#include "services/library/natural_order.hpp"

namespace lumora {

namespace {

using Folder = LibraryTreeSnapshot::Folder;

// A folder below the top level that the tree lists (every folder reached from the chosen one has
// its summary).
const Folder* listedFolder(const LibraryTreeSnapshot& tree, const std::string& path, const Folder* folder)
{
    // The empty path (the top level) is left out, and so is any folder without a summary.
    if (path.empty() || !tree.summaries.contains(path)) return nullptr;
    return folder;
}

const Folder* listedFolder(const LibraryTreeSnapshot& tree, const std::string& path)
{
    const auto found = tree.folders.find(path);
    return found == tree.folders.end() ? nullptr : listedFolder(tree, path, found->second.get());
}

} // namespace

TreeChanges TreeChanges::between(const LibraryTreeSnapshot& before, const LibraryTreeSnapshot& after)
{
    TreeChanges changes;
    const bool sameRoot = before.root == after.root;
    for (const auto& [path, shared] : after.folders) {
        const Folder* now = listedFolder(after, path, shared.get());
        if (!now) continue;
        // With different roots nothing of `before` counts, so every folder of `after` is new.
        const Folder* was = sameRoot ? listedFolder(before, path) : nullptr;
        // A shared folder object is the same pointer in both trees and is unchanged: it costs
        // nothing.
        if (was == now) continue;
        if (!was) {
            for (const auto& video : now->videos) changes.added.push_back(&video);
            continue;
        }
        // A folder's videos are in natural order of their names, which is total: one merge pass.
        std::size_t i = 0;
        std::size_t j = 0;
        // Example: was [a, c], now [b, c]: a < b gives a as removed, then b < c gives b as added,
        // then both c are compared.
        while (i < was->videos.size() || j < now->videos.size()) {
            if (j == now->videos.size()
                || (i < was->videos.size() && NaturalOrder::less(was->videos[i].name(), now->videos[j].name()))) {
                changes.removed.push_back(&was->videos[i++]);
            } else if (i == was->videos.size() || NaturalOrder::less(now->videos[j].name(), was->videos[i].name())) {
                changes.added.push_back(&now->videos[j++]);
            } else {
                // Same name in both: listed as changed only when the records differ, pointing at
                // `after`'s video.
                if (!(was->videos[i] == now->videos[j])) changes.changed.push_back(&now->videos[j]);
                ++i;
                ++j;
            }
        }
    }
    for (const auto& [path, shared] : before.folders) {
        const Folder* was = listedFolder(before, path, shared.get());
        // Folders `after` still lists were compared above; with different roots every listed
        // folder of `before` goes.
        if (!was || (sameRoot && listedFolder(after, path))) continue;
        for (const auto& video : was->videos) changes.removed.push_back(&video);
    }
    return changes;
}

} // namespace lumora
