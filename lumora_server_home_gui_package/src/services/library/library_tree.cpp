/*
 * Holds the latest snapshot of the folder tree. The reader's callback runs on the reader thread
 * and posts each new snapshot to `_receiver`, so numbering, storing and the `_changed` call all
 * happen on the event loop thread.
 */
#include "services/library/library_tree.hpp"

#include <utility>

namespace lumora {

LibraryTree::LibraryTree(std::string root, Settings settings, std::uint64_t versionAfter, Changed changed)
    : _changed(std::move(changed))
{
    // The first snapshot is empty, with just the root and `versionAfter`.
    auto empty = std::make_shared<LibraryTreeSnapshot>();
    empty->root = root;
    empty->version = versionAfter;
    _snapshot = std::move(empty);
    _reader = std::make_unique<LibraryTreeReader>(std::move(root), std::move(settings),
                                                  [this](std::shared_ptr<LibraryTreeSnapshot> snapshot) {
                                                      QMetaObject::invokeMethod(
                                                          &_receiver,
                                                          [this, snapshot = std::move(snapshot)]() mutable {
                                                              // Each snapshot is one past the one held;
                                                              // `_snapshot` is written only here, on the
                                                              // receiver's thread.
                                                              snapshot->version = _snapshot->version + 1;
                                                              _snapshot = std::move(snapshot);
                                                              if (_changed) _changed(_snapshot);
                                                          },
                                                          Qt::QueuedConnection);
                                                  });
}

LibraryTree::~LibraryTree()
{
    // Joins the reader's thread before the other members go, so its callback can no longer post.
    _reader.reset();
}

} // namespace lumora
