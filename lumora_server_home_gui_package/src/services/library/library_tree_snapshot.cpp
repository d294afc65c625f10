/*
 * Answers lookups by relative path in one snapshot and builds `all`, the list of every video in
 * natural order of path. `video` splits the path at its last slash, finds that folder, then
 * binary-searches the folder's videos, so it relies on each folder's videos already being sorted
 * by `NaturalOrder` on their names. `sortAll` walks the folders depth first from "" and then
 * repairs the few pairs that the walk leaves out of order.
 */
#include "services/library/library_tree_snapshot.hpp"

#include <algorithm>

#include "services/library/natural_order.hpp"

namespace lumora {

namespace {

// Returns what follows the last '/', or the whole path when there is none: "A/b/c.mkv" gives
// "c.mkv".
std::string_view lastSegment(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string_view LibraryTreeSnapshot::Video::name() const
{
    return lastSegment(path);
}

std::string_view LibraryTreeSnapshot::Folder::name() const
{
    return lastSegment(path);
}

const LibraryTreeSnapshot::Folder* LibraryTreeSnapshot::folder(std::string_view path) const
{
    // A missing path gives nullptr rather than an empty folder.
    const auto found = folders.find(std::string(path));
    return found == folders.end() ? nullptr : found->second.get();
}

const LibraryTreeSnapshot::Video* LibraryTreeSnapshot::video(std::string_view path) const
{
    // The empty path is the chosen folder itself, and no path in the tree starts with '/', so
    // neither can name a video.
    if (path.empty() || path.front() == '/') return nullptr;
    const std::size_t slash = path.rfind('/');
    // "c.mkv" has no slash and is looked for in folder ""; "A/b/c.mkv" is looked for in "A/b".
    const Folder* in = folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    if (!in) return nullptr;
    const std::string_view name = lastSegment(path);
    const auto found =
        std::lower_bound(in->videos.begin(), in->videos.end(), name, [](const Video& video, std::string_view wanted) {
            return NaturalOrder::compare(video.name(), wanted) < 0;
        });
    // `NaturalOrder::compare` returns 0 only for identical strings, so the byte check rejects the
    // next larger name when the wanted one is absent.
    return found != in->videos.end() && found->name() == name ? &*found : nullptr;
}

LibraryTreeSnapshot::Summary LibraryTreeSnapshot::summary(std::string_view path) const
{
    const auto found = summaries.find(std::string(path));
    // A path with no summary counts as holding nothing, with a newest time of zero.
    return found == summaries.end() ? Summary() : found->second;
}

void LibraryTreeSnapshot::sortAll()
{
    all.clear();
    all.reserve(videoCount());
    // Depth first, each folder's videos and sub-folders in the order of their paths ("Name/" for
    // a sub-folder, so that "A b" comes before "A/..." as in the paths themselves): the paths come
    // out sorted, but for names that differ only in case or leading zeros, which the pass after
    // puts right by comparing neighbours only.
    struct Item {
        std::string key;
        const Video* video = nullptr;
        const Folder* folder = nullptr;
    };
    // A stack of item lists, one per folder being walked; the back list belongs to the deepest
    // folder.
    std::vector<std::vector<Item>> pending;
    const auto expand = [&](const Folder& shown) {
        std::vector<Item> items;
        items.reserve(shown.videos.size() + shown.folders.size());
        for (const auto& video : shown.videos) items.push_back({std::string(video.name()), &video, nullptr});
        // Sub-folder paths that have no entry in `folders` are passed over.
        for (const auto& path : shown.folders)
            if (const Folder* sub = folder(path)) items.push_back({std::string(sub->name()) + '/', nullptr, sub});
        std::sort(items.begin(), items.end(),
                  [](const Item& a, const Item& b) { return NaturalOrder::compare(a.key, b.key) < 0; });
        // Taken from the back.
        std::reverse(items.begin(), items.end());
        pending.push_back(std::move(items));
    };
    // Without a chosen folder, as while it is not there, `all` stays empty.
    if (const Folder* top = folder("")) expand(*top);
    while (!pending.empty()) {
        if (pending.back().empty()) {
            pending.pop_back();
            continue;
        }
        const Item item = std::move(pending.back().back());
        pending.back().pop_back();
        if (item.video)
            all.push_back(item.video);
        else
            expand(*item.folder);
    }
    // Insertion sort: the walk leaves the list almost sorted, so each video moves back only past
    // the few neighbours that compare larger.
    for (std::size_t i = 1; i < all.size(); ++i)
        for (std::size_t j = i; j > 0 && NaturalOrder::compare(all[j - 1]->path, all[j]->path) > 0; --j)
            std::swap(all[j - 1], all[j]);
}

std::string LibraryTreeSnapshot::absolutePath(std::string_view path) const
{
    // Folders and unknown paths give "", as does any path that `video` turns down.
    if (!video(path)) return {};
    // Adds a '/' only when `root` lacks one: "/media/" and "/media" with "A/b.mkv" both give
    // "/media/A/b.mkv".
    return (root.ends_with('/') ? root : root + '/') + std::string(path);
}

} // namespace lumora
