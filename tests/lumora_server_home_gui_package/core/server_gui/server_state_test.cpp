/*
 * Tests ServerState's copy, equality, hash and text form. copyWith takes a set of designated
 * fields: a field left out keeps its old value, while a nullable field passed as an empty optional
 * is cleared. Equality compares folder entries by pointer and in order, and unique keys by
 * instance. Video models and the other fields compare by value, and every equal pair must also
 * hash equal. toString lists every field in a fixed order.
 */
#include <gtest/gtest.h>

#include "core/server_gui/server_state.hpp"

using namespace lumora;

namespace {
// Each call makes a new shared entry, so two calls with the same path give entries that compare
// unequal.
std::shared_ptr<const FolderEntry> entry(const std::string& path)
{
    return std::make_shared<const FolderEntry>(FolderEntry{path});
}
} // namespace

TEST(ServerStateCopy, OmittedKeepsNothingClearsOnlyNullableFields)
{
    const auto a = entry("/v/a.mp4");
    const ServerState state =
        ServerState().copyWith({.status = StateStatus::loaded,
                                .currentDirectory = "/v",
                                .serverRunning = true,
                                .files = ServerState::Files{a},
                                .videoFiles = ServerState::VideoFiles{VideoFileModel("/v/a.mp4", 3)},
                                .uniqueKey = UniqueKey(),
                                .linkToVideo = "http://h:1/id/video/"});
    // An empty argument changes nothing: the copy equals the original and hashes the same.
    EXPECT_EQ(state.copyWith({}), state);
    EXPECT_EQ(state.copyWith({}).hash(), state.hash());

    // Passing an empty optional, rather than leaving the field out, clears currentDirectory,
    // videoFiles, uniqueKey and linkToVideo.
    const auto cleared = state.copyWith({.currentDirectory = std::optional<std::string>(),
                                         .videoFiles = std::optional<ServerState::VideoFiles>(),
                                         .uniqueKey = std::optional<UniqueKey>(),
                                         .linkToVideo = std::optional<std::string>()});
    EXPECT_FALSE(cleared.currentDirectory());
    EXPECT_EQ(cleared.videoFiles(), nullptr);
    EXPECT_FALSE(cleared.uniqueKey());
    EXPECT_FALSE(cleared.linkToVideo());
    EXPECT_EQ(cleared.files().size(), 1u) << "files can never be cleared by omission";
    // Fields not named in this copy, such as serverRunning and status, keep the values set above.
    EXPECT_TRUE(cleared.serverRunning());
    EXPECT_EQ(cleared.status(), StateStatus::loaded);
}

TEST(ServerStateEquality, IdentityForEntriesSessionsAndKeysValueForVideos)
{
    const ServerState base;
    const UniqueKey key;
    const auto a = entry("/v/a.mp4");
    const auto b = entry("/v/b.mp4");
    struct Case {
        const char* what;
        ServerState left, right;
        bool equal;
    };
    // An absent optional differs from a present empty value, for both videoFiles and linkToVideo.
    // The last case shows folderAvailable defaults to true.
    const Case cases[] = {
        {"same key", base.copyWith({.uniqueKey = key}), base.copyWith({.uniqueKey = key}), true},
        {"different keys", base.copyWith({.uniqueKey = UniqueKey()}), base.copyWith({.uniqueKey = UniqueKey()}), false},
        {"absent vs empty videos", base, base.copyWith({.videoFiles = ServerState::VideoFiles{}}), false},
        {"equal videos by value", base.copyWith({.videoFiles = ServerState::VideoFiles{VideoFileModel("/a", 1)}}),
         base.copyWith({.videoFiles = ServerState::VideoFiles{VideoFileModel("/a", 1)}}), true},
        {"same entries", base.copyWith({.files = ServerState::Files{a, b}}),
         base.copyWith({.files = ServerState::Files{a, b}}), true},
        {"entries reordered", base.copyWith({.files = ServerState::Files{a, b}}),
         base.copyWith({.files = ServerState::Files{b, a}}), false},
        {"equal paths, other entries", base.copyWith({.files = ServerState::Files{a}}),
         base.copyWith({.files = ServerState::Files{entry("/v/a.mp4")}}), false},
        {"status", base.copyWith({.status = StateStatus::refresh}), base, false},
        {"absent vs empty link", base.copyWith({.linkToVideo = ""}), base, false},
        {"folder gone", base.copyWith({.folderAvailable = false}), base, false},
        {"folder there, as by default", base.copyWith({.folderAvailable = true}), base, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal) << c.what;
        // Hashes are checked only for equal pairs, since unequal states may still share a hash.
        if (c.equal) {
            EXPECT_EQ(c.left.hash(), c.right.hash()) << c.what;
        }
    }
}

TEST(ServerStateText, NamesEveryFieldInOrder)
{
    const auto state = ServerState().copyWith({.currentDirectory = "/v",
                                               .files = ServerState::Files{entry("/v/a.mp4")},
                                               .videoFiles = ServerState::VideoFiles{VideoFileModel("/v/a.mp4", 3)}});
    // Absent optionals print as null, an empty message prints as nothing, and an unset duration
    // prints as 0.0.
    EXPECT_EQ(state.toString(),
              "ServerState(status: StateStatus.initial, message: , currentDirectory: /v, serverRunning: false, "
              "files: [File: '/v/a.mp4'], clientModules: [], "
              "videoFiles: [VideoFileModel(path: /v/a.mp4, size: 3, duration: 0.0, thumbnail: )], uniqueKey: null, "
              "recognizeFiles: false, linkToVideo: null)");
}
