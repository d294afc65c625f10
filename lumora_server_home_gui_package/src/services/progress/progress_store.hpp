#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "utils/sqlite_file.hpp"

namespace lumora {

// Which file a position belongs to: a renamed or replaced file must not inherit a stranger's
// position, and a file moved within the folder keeps its own.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;

    // The identity of the file at `path` now; nothing when it cannot be read.
    static std::optional<FileIdentity> of(const std::string& path);
    bool operator==(const FileIdentity&) const = default;
};

// Where one video was left, by whom, and whether it was watched to the end.
struct PlaybackProgress {
    // The video's path relative to the chosen folder.
    std::string path;
    FileIdentity file;
    // Seconds into the video; 0 when there is nothing to resume.
    double position = 0;
    // Its length in seconds, 0 when unknown.
    double duration = 0;
    // When it was last played, milliseconds since the epoch.
    std::int64_t lastWatched = 0;
    bool watched = false;
    // The name the playing page gave its device.
    std::string device;

    bool operator==(const PlaybackProgress&) const = default;
};

// Where each video of the library was left, kept for the whole household in a SQLite file of its
// own, so a film stopped on one screen resumes on the next. Saves are gathered in memory and
// written together by flush() (one transaction on a write-ahead log, so a killed process leaves
// the last flush whole); a file that cannot be read is replaced by an empty one, with one warning.
class ProgressStore {
public:
    // A position under this is a peek, not worth keeping.
    static constexpr double kShortestKept = 10;
    // Past this share of its length a video counts as watched...
    static constexpr double kWatchedShare = 0.9;
    // ...or this close to its end, for a short one.
    static constexpr double kEndMargin = 5;

    // Opens (or creates) "progress.sqlite" in `folder`.
    explicit ProgressStore(QString folder);
    ~ProgressStore();
    ProgressStore(const ProgressStore&) = delete;
    ProgressStore& operator=(const ProgressStore&) = delete;

    // Whether `position` into a video of `duration` seconds means it was watched.
    static bool isWatchedAt(double position, double duration);

    // The playing page says where it is. A peek changes nothing; past the end the video is marked
    // watched with nothing left to resume. Returns what is now known of the video.
    std::optional<PlaybackProgress> save(const std::string& path, const FileIdentity& file, double position,
                                         double duration, const std::string& device, std::int64_t now);
    // Marked watched (or not) by hand; "not watched" forgets the video altogether.
    PlaybackProgress markWatched(const std::string& path, const FileIdentity& file, const std::string& device,
                                 std::int64_t now);
    void forget(const std::string& path);

    // What is known of the video at `path`, if it is the same file. A position kept for the same
    // file under another path (the file was moved) moves with it.
    std::optional<PlaybackProgress> find(const std::string& path, const FileIdentity& file);
    // Everything known, most recently watched first.
    std::vector<PlaybackProgress> all();

    // Writes what changed since the last flush in one transaction.
    void flush();
    bool hasPending() const { return !_pending.empty(); }
    // How many times the file was found unreadable and started over.
    int resets() const { return _resets; }

private:
    void _open();
    bool _tryOpen();
    void _startOver(const std::string& why);
    std::optional<PlaybackProgress> _stored(const std::string& path);
    std::optional<PlaybackProgress> _storedFile(const FileIdentity& file);
    void _put(PlaybackProgress progress);

    QString _folder;
    SqliteFile _file;
    int _resets = 0;
    // Written by the next flush: a video's new record, or nothing when it is to be forgotten.
    std::map<std::string, std::optional<PlaybackProgress>> _pending;
};

} // namespace lumora
