#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "services/library/library_tree_reader.hpp"
#include "services/library/library_tree_snapshot.hpp"

namespace lumora {

// The whole tree below the chosen folder, read and kept current by a LibraryTreeReader on its own
// thread; each new snapshot is taken over on this object's thread (the event loop), numbered,
// and handed to `changed`.
class LibraryTree {
public:
    using Settings = LibraryTreeReader::Settings;
    using Snapshot = std::shared_ptr<const LibraryTreeSnapshot>;
    using Changed = std::function<void(const Snapshot& snapshot)>;

    // Snapshots are numbered from `versionAfter` + 1 on.
    LibraryTree(std::string root, Settings settings, std::uint64_t versionAfter, Changed changed);
    ~LibraryTree();
    LibraryTree(const LibraryTree&) = delete;
    LibraryTree& operator=(const LibraryTree&) = delete;

    // Empty (and numbered `versionAfter`) until the first reading is done.
    const Snapshot& snapshot() const { return _snapshot; }
    std::size_t foldersRead() const { return _reader->foldersRead(); }

private:
    // Receives the reader's snapshots on this thread; events still on their way when the tree
    // goes are dropped with it.
    QObject _receiver;
    Snapshot _snapshot;
    Changed _changed;
    // Goes first: its thread ends before anything it posts to could go.
    std::unique_ptr<LibraryTreeReader> _reader;
};

} // namespace lumora
