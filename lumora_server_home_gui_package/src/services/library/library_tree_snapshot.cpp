#include "services/library/library_tree_snapshot.hpp"

#include <algorithm>

#include "services/library/natural_order.hpp"

namespace lumora {

namespace {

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
    const auto found = folders.find(std::string(path));
    return found == folders.end() ? nullptr : found->second.get();
}

const LibraryTreeSnapshot::Video* LibraryTreeSnapshot::video(std::string_view path) const
{
    if (path.empty() || path.front() == '/') return nullptr;
    const std::size_t slash = path.rfind('/');
    const Folder* in = folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    if (!in) return nullptr;
    const std::string_view name = lastSegment(path);
    const auto found =
        std::lower_bound(in->videos.begin(), in->videos.end(), name, [](const Video& video, std::string_view wanted) {
            return NaturalOrder::compare(video.name(), wanted) < 0;
        });
    return found != in->videos.end() && found->name() == name ? &*found : nullptr;
}

LibraryTreeSnapshot::Summary LibraryTreeSnapshot::summary(std::string_view path) const
{
    const auto found = summaries.find(std::string(path));
    return found == summaries.end() ? Summary() : found->second;
}

std::vector<const LibraryTreeSnapshot::Video*> LibraryTreeSnapshot::allVideos() const
{
    std::vector<const Video*> all;
    all.reserve(videoCount());
    for (const auto& [path, folder] : folders)
        for (const auto& video : folder->videos) all.push_back(&video);
    std::sort(all.begin(), all.end(),
              [](const Video* a, const Video* b) { return NaturalOrder::compare(a->path, b->path) < 0; });
    return all;
}

std::string LibraryTreeSnapshot::absolutePath(std::string_view path) const
{
    if (!video(path)) return {};
    return (root.ends_with('/') ? root : root + '/') + std::string(path);
}

} // namespace lumora
