/*
 * Builds the TV media server's container tree from one library snapshot and compares it with the
 * tree it replaces. Videos are filtered and keyed by their percent-encoded path. Folder containers
 * are made on demand from relative paths, and the fixed top-level containers are filled by title,
 * by time added and by time last watched. Each container then gets a fingerprint of what a client
 * sees of it. That fingerprint decides whether it keeps its previous update ID or takes a new
 * system update ID, which rises by at most one per rebuild. Lookups read the maps filled during
 * construction, and the static helpers encode, decode and tidy text for IDs and titles.
 */
#include "services/media_server/device/content_tree.hpp"

#include <algorithm>
#include <array>

#include <QString>

#include "services/library/natural_order.hpp"

namespace lumora {

namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

// Text after the last '/', or the whole path when it has none: "Shows/a.mkv" gives "a.mkv".
std::string_view lastSegment(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Text before the last '/', or "" for a top-level path; _folder maps "" to the "Folders"
// container.
std::string parentFolder(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// FNV-1a: a container's fingerprint only has to change when what a client sees of it changes.
class Fingerprint {
public:
    void add(std::string_view bytes)
    {
        for (const char c : bytes) _value = (_value ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        // A 0xFF byte follows each string, so adding "ab" then "c" gives a different value from
        // "a" then "bc".
        _value = (_value ^ 0xFFU) * 1099511628211ULL;
    }
    // Hashes the number's bytes in the machine's own byte order.
    void add(std::uint64_t number) { add(std::string_view(reinterpret_cast<const char*>(&number), sizeof number)); }
    std::uint64_t value() const { return _value; }

private:
    std::uint64_t _value = 14695981039346656037ULL;
};

// Only the first byte is checked, so a title starting with a digit, punctuation or any multibyte
// UTF-8 letter goes under "#".
std::string letterOf(const std::string& title)
{
    if (!title.empty()) {
        const char c = title.front();
        if (c >= 'a' && c <= 'z') return std::string(1, char(c - 'a' + 'A'));
        if (c >= 'A' && c <= 'Z') return std::string(1, c);
    }
    return "#";
}

} // namespace

std::int64_t ContentTree::resumeSeconds(const PlaybackProgress& progress)
{
    // NaN fails the `> 0` test and gives 0; a position between 0 and 1 still gives 1, so any
    // started, unwatched video has a place to resume from.
    if (progress.watched || !(progress.position > 0)) return 0;
    return std::max<std::int64_t>(1, std::int64_t(progress.position));
}

// Keeps letters, digits and "-._~", and writes every other byte as uppercase %XX, '/' and ':'
// included: "Shows/a b.mkv" becomes "Shows%2Fa%20b.mkv". A key therefore never holds a ':' that
// item() would split on.
std::string ContentTree::percentEncoded(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3 / 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.' || byte == '_' || byte == '~') {
            text += c;
        } else {
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    }
    return text;
}

// Accepts upper- or lowercase hex and copies other characters unchanged. A '%' not followed by two
// hex digits fails the whole text: "a%2fb" gives "a/b", while "a%2" and "a%zz" give nullopt.
std::optional<std::string> ContentTree::percentDecoded(std::string_view text)
{
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = value(text[i + 1]);
        const int low = value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    return bytes;
}

std::string ContentTree::validUtf8(std::string_view bytes)
{
    // QString marks each invalid sequence with U+FFFD.
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Code units below 0x20 and DEL become spaces, so tabs and newlines in a name reach the XML as
    // spaces.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
    return text.toStdString();
}

std::string ContentTree::folded(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toStdString();
}

// Drops the last extension (a dot at the start, as in ".hidden", is not one), turns dots and
// underscores into spaces and collapses runs of spaces: "My_Show.S01E02.mkv" becomes "My Show
// S01E02". When nothing is left, as with "__.mkv", the whole file name is the title.
std::string ContentTree::tidyTitle(std::string_view fileName)
{
    std::string_view base = fileName;
    if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    std::string title;
    title.reserve(base.size());
    for (const char c : base) {
        const char spaced = c == '.' || c == '_' ? ' ' : c;
        if (spaced == ' ' && (title.empty() || title.back() == ' ')) continue;
        title += spaced;
    }
    while (!title.empty() && title.back() == ' ') title.pop_back();
    return validUtf8(title.empty() ? fileName : title);
}

// The index is the container's place in _containers, which only grows, so stored indices stay
// valid.
std::size_t ContentTree::_add(std::string id, std::string parentId, std::string title)
{
    const std::size_t index = _containers.size();
    _containerById.emplace(id, index);
    _containers.push_back({.id = std::move(id), .parentId = std::move(parentId), .title = std::move(title)});
    return index;
}

// Creates missing ancestors first by recursion, which ends at "" (mapped to "Folders" before any
// call). IDs chain the parent's ID and the encoded segment, so "Shows/S1" becomes "F/Shows/S1".
std::size_t ContentTree::_folder(const std::string& relativeFolder)
{
    if (const auto found = _folderByPath.find(relativeFolder); found != _folderByPath.end()) return found->second;
    const std::size_t parent = _folder(parentFolder(relativeFolder));
    const std::string name(lastSegment(relativeFolder));
    const std::size_t index =
        _add(_containers[parent].id + "/" + percentEncoded(name), _containers[parent].id, validUtf8(name));
    _containers[parent].containers.push_back(index);
    _folderByPath.emplace(relativeFolder, index);
    return index;
}

ContentTree::ContentTree(const TvLibrary& library, const ContentTree* previous, std::uint32_t firstUpdateId)
{
    _videos.reserve(library.videos.size());
    for (const auto& file : library.videos) {
        // The same path twice, an empty one or one with empty segments is not a video of the tree.
        if (file.relativePath.empty() || file.relativePath.front() == '/' || file.relativePath.back() == '/'
            || file.relativePath.find("//") != std::string::npos)
            continue;
        // Encoding is one-to-one, so a repeated key is a repeated path; the first entry's file
        // data is kept.
        std::string key = percentEncoded(file.relativePath);
        if (_videoByKey.contains(key)) continue;
        _videoByKey.emplace(key, _videos.size());
        std::string title = tidyTitle(lastSegment(file.relativePath));
        std::string foldedTitle = folded(title);
        _videos.push_back(
            {.file = file, .title = std::move(title), .foldedTitle = std::move(foldedTitle), .key = std::move(key)});
    }

    for (const auto& progress : library.progress) {
        // Progress for a path that is not a video of the tree is dropped, and for a path with
        // several records only the first one met is kept.
        const auto found = _videoByKey.find(percentEncoded(progress.path));
        // The most recent record of a path is the one that counts.
        if (found != _videoByKey.end() && !_videos[found->second].progress) _videos[found->second].progress = progress;
    }

    // The five fixed containers are added before any folder or letter container, so the root is
    // index 0.
    const std::size_t root = _add(kRootId, "-1", "Lumora");
    const std::size_t folders = _add(kFoldersId, kRootId, "Folders");
    _allIndex = _add(kAllId, kRootId, "All videos");
    const std::size_t recent = _add(kRecentId, kRootId, "Recently added");
    // Added last: TVs that remember the root's children by their place keep finding them.
    const std::size_t resume = _add(kContinueId, kRootId, "Continue watching");
    _containers[root].containers = {folders, _allIndex, recent, resume};
    _folderByPath.emplace(std::string(), folders);

    // Folders the library lists get containers even when empty, under the same path checks as
    // videos.
    for (const auto& folder : library.folders)
        if (!folder.empty() && folder.front() != '/' && folder.back() != '/' && folder.find("//") == std::string::npos)
            _folder(folder);
    // Each video goes into its parent folder's container, which is created here if the library did
    // not list it.
    for (std::size_t i = 0; i < _videos.size(); ++i)
        _containers[_folder(parentFolder(_videos[i].file.relativePath))].videos.push_back(i);
    // By what a TV shows, the title; the file names part titles that look the same.
    const auto byName = [this](std::size_t a, std::size_t b) {
        const int order = NaturalOrder::compare(_videos[a].title, _videos[b].title);
        if (order != 0) return order < 0;
        return NaturalOrder::less(lastSegment(_videos[a].file.relativePath), lastSegment(_videos[b].file.relativePath));
    };
    for (auto& container : _containers) {
        // Only folder IDs begin with 'F' ("F" and "F/..."); their subfolders sort by title and
        // their videos by byName, while the other containers are ordered below.
        if (container.id.front() != kFoldersId[0]) continue;
        std::sort(container.containers.begin(), container.containers.end(), [this](std::size_t a, std::size_t b) {
            return NaturalOrder::less(_containers[a].title, _containers[b].title);
        });
        std::sort(container.videos.begin(), container.videos.end(), byName);
    }

    _byTitle.resize(_videos.size());
    for (std::size_t i = 0; i < _byTitle.size(); ++i) _byTitle[i] = i;
    std::sort(_byTitle.begin(), _byTitle.end(), [this](std::size_t a, std::size_t b) {
        const int order = NaturalOrder::compare(_videos[a].title, _videos[b].title);
        return order != 0 ? order < 0 : NaturalOrder::less(_videos[a].file.relativePath, _videos[b].file.relativePath);
    });
    // Up to kLetterSplit videos, "All videos" holds them directly. With 501 or more it holds only
    // letter containers, and its own video list stays empty.
    if (_videos.size() <= kLetterSplit) {
        _containers[_allIndex].videos = _byTitle;
    } else {
        // "#" (digits and everything that is not a Latin letter) first, then A to Z.
        std::array<std::vector<std::size_t>, 27> letters;
        for (const std::size_t video : _byTitle) {
            const std::string letter = letterOf(_videos[video].title);
            // Slot 0 is "#" and slots 1 to 26 are A to Z; walking _byTitle in order keeps each
            // letter in title order.
            letters[letter == "#" ? 0 : letter[0] - 'A' + 1].push_back(video);
        }
        for (std::size_t i = 0; i < letters.size(); ++i) {
            if (letters[i].empty()) continue;
            const std::string title = i == 0 ? "#" : std::string(1, char('A' + i - 1));
            // Letter IDs are "A/A" to "A/Z", and "A/%23" for "#".
            const std::size_t index = _add(std::string(kAllId) + "/" + percentEncoded(title), kAllId, title);
            _containers[index].videos = std::move(letters[i]);
            _containers[_allIndex].containers.push_back(index);
        }
    }

    std::vector<std::size_t> newest(_videos.size());
    for (std::size_t i = 0; i < newest.size(); ++i) newest[i] = i;
    const auto newer = [this](std::size_t a, std::size_t b) {
        if (_videos[a].file.added != _videos[b].file.added) return _videos[a].file.added > _videos[b].file.added;
        return NaturalOrder::less(_videos[a].title, _videos[b].title);
    };
    // Newest first by time added, with ties broken by title; partial_sort orders only the first
    // kept entries, e.g. 50 of 3000.
    const std::size_t kept = std::min(kRecentCount, newest.size());
    std::partial_sort(newest.begin(), newest.begin() + std::ptrdiff_t(kept), newest.end(), newer);
    newest.resize(kept);
    _containers[recent].videos = std::move(newest);

    std::vector<std::size_t> halfWatched;
    // Only started, unwatched videos qualify; the most recently watched come first, and at most
    // kContinueCount are kept.
    for (std::size_t i = 0; i < _videos.size(); ++i)
        if (const auto& progress = _videos[i].progress; progress && !progress->watched && progress->position > 0)
            halfWatched.push_back(i);
    std::sort(halfWatched.begin(), halfWatched.end(), [this](std::size_t a, std::size_t b) {
        const std::int64_t left = _videos[a].progress->lastWatched;
        const std::int64_t right = _videos[b].progress->lastWatched;
        return left != right ? left > right : NaturalOrder::less(_videos[a].title, _videos[b].title);
    });
    if (halfWatched.size() > kContinueCount) halfWatched.resize(kContinueCount);
    _containers[resume].videos = std::move(halfWatched);

    _fingerprints();
    bool changed = !previous;
    // A container keeps its old update ID only when the previous tree had the same ID with the
    // same fingerprint; new and changed containers go to _changed.
    for (std::size_t i = 0; i < _containers.size(); ++i) {
        const Container* before = previous ? previous->container(_containers[i].id) : nullptr;
        if (before && before->fingerprint == _containers[i].fingerprint) {
            _containers[i].updateId = before->updateId;
        } else {
            _changed.push_back(i);
            changed = true;
        }
    }
    // Catches removed containers: if the previous tree had 12 and all 10 new ones matched, 12 !=
    // 10, so the system update ID still rises.
    if (previous && previous->_containers.size() != _containers.size() - _changed.size()) changed = true;
    // Every changed container takes the new system update ID.
    _systemUpdateId = !previous ? firstUpdateId : previous->_systemUpdateId + (changed ? 1 : 0);
    for (const std::size_t i : _changed) _containers[i].updateId = _systemUpdateId;
    // In a first tree every container counted as changed, so the list is emptied and nothing is
    // reported.
    if (!previous) _changed.clear();
}

void ContentTree::_fingerprints()
{
    // Children are added after their parents, so going backwards finds every child done.
    for (std::size_t i = _containers.size(); i-- > 0;) {
        // Mixes in the title, each child container's ID, title and child count, and each video's
        // key, size, time modified, duration, picture size, thumbnail and subtitle count; a child
        // container's own fingerprint is not part of it.
        Fingerprint print;
        auto& container = _containers[i];
        print.add(container.title);
        for (const std::size_t child : container.containers) {
            print.add(_containers[child].id);
            print.add(_containers[child].title);
            print.add(std::uint64_t(_containers[child].childCount()));
        }
        for (const std::size_t index : container.videos) {
            const auto& video = _videos[index];
            print.add(video.key);
            print.add(video.file.size);
            print.add(std::uint64_t(video.file.modified));
            // A missing duration is hashed as -1000 converted to unsigned, which differs from a
            // zero duration.
            print.add(std::uint64_t(video.file.duration.value_or(-1) * 1000));
            // Width in the high 32 bits and height in the low 32, hashed as one number.
            print.add((std::uint64_t(std::uint32_t(video.file.width)) << 32) | std::uint32_t(video.file.height));
            print.add(video.file.thumbnailFile);
            print.add(std::uint64_t(video.file.subtitles.size()));
            // What a TV shows of the progress: whole seconds to resume from, and watched or not.
            if (const auto& progress = video.progress)
                print.add(std::uint64_t(resumeSeconds(*progress)) * 2 + (progress->watched ? 1 : 0));
            else
                print.add(~std::uint64_t(0));
        }
        container.fingerprint = print.value();
    }
}

const ContentTree::Container* ContentTree::container(std::string_view id) const
{
    const auto found = _containerById.find(std::string(id));
    return found == _containerById.end() ? nullptr : &_containers[found->second];
}

std::optional<ContentTree::Item> ContentTree::item(std::string_view id) const
{
    // "<container id>:<key>": neither part holds a ':' of its own.
    const std::size_t colon = id.find(':');
    // An ID looks like "F/Shows:Shows%2Fa.mkv". It fails when there is no colon, when either part
    // is unknown, or when the video is not listed in that container.
    if (colon == std::string_view::npos) return std::nullopt;
    const auto container = _containerById.find(std::string(id.substr(0, colon)));
    const auto video = _videoByKey.find(std::string(id.substr(colon + 1)));
    if (container == _containerById.end() || video == _videoByKey.end()) return std::nullopt;
    const auto& videos = _containers[container->second].videos;
    // A search answers with items of "All videos", which in letters holds none itself.
    const bool inside =
        container->second == _allIndex || std::find(videos.begin(), videos.end(), video->second) != videos.end();
    if (!inside) return std::nullopt;
    return Item{container->second, video->second};
}

std::string ContentTree::itemId(const Container& container, std::size_t video) const
{
    return container.id + ":" + _videos[video].key;
}

const ContentTree::Video* ContentTree::videoByKey(std::string_view key) const
{
    const auto found = _videoByKey.find(std::string(key));
    return found == _videoByKey.end() ? nullptr : &_videos[found->second];
}

// Scans every video in title order, linear in the library size; an empty needle matches every
// video.
std::vector<std::size_t> ContentTree::titleContains(std::string_view needle) const
{
    std::vector<std::size_t> found;
    const std::string foldedNeedle = folded(needle);
    for (const std::size_t video : _byTitle)
        if (_videos[video].foldedTitle.find(foldedNeedle) != std::string::npos) found.push_back(video);
    return found;
}

} // namespace lumora
