#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base_state_i.hpp"
#include "core/server_gui/unique_key.hpp"
#include "models/video_file/video_file_model.hpp"
#include "services/file_service/folder_entry.hpp"
#include "utils/copy_with.hpp"

namespace lumora {

class ClientModule;

// What the server controller publishes and the home page draws: the folder, its video files,
// the connected sessions, whether the server runs and where the videos are served.
// Lists are shared between copies and never changed once published. Folder entries and sessions
// compare by identity, video descriptions by value.
class ServerState : public BaseStateI {
public:
    using Files = std::vector<std::shared_ptr<const FolderEntry>>;
    using ClientModules = std::vector<std::shared_ptr<ClientModule>>;
    using VideoFiles = std::vector<VideoFileModel>;

    // Omitted fields keep their value. The Nullable ones (currentDirectory, videoFiles, uniqueKey,
    // linkToVideo, webPlayerUrl) are cleared by `std::optional<T>{}`; the others can never become absent.
    struct Changes {
        std::optional<StateStatus> status;
        std::optional<std::string> message;
        Nullable<std::string> currentDirectory;
        std::optional<bool> serverRunning;
        std::optional<Files> files;
        std::optional<ClientModules> clientModules;
        Nullable<VideoFiles> videoFiles;
        Nullable<UniqueKey> uniqueKey;
        std::optional<bool> recognizeFiles;
        Nullable<std::string> linkToVideo;
        Nullable<std::string> webPlayerUrl;
        std::optional<bool> folderAvailable;
    };

    ServerState();

    const std::optional<std::string>& currentDirectory() const { return _currentDirectory; }
    bool serverRunning() const { return _serverRunning; }
    const Files& files() const { return *_files; }
    const ClientModules& clientModules() const { return *_clientModules; }
    // Absent until the files have been described.
    const VideoFiles* videoFiles() const { return _videoFiles.get(); }
    // The same list, to share with the client sessions' rooms without copying.
    const std::shared_ptr<const VideoFiles>& sharedVideoFiles() const { return _videoFiles; }
    const std::optional<UniqueKey>& uniqueKey() const { return _uniqueKey; }
    bool recognizeFiles() const { return _recognizeFiles; }
    const std::optional<std::string>& linkToVideo() const { return _linkToVideo; }
    // The web player's address ("http://ADDRESS:PORT/") while the web port is open.
    const std::optional<std::string>& webPlayerUrl() const { return _webPlayerUrl; }
    // False while the chosen folder is not there (removed, renamed, its disk unplugged); the
    // lists are empty then. True otherwise, also before any folder is chosen.
    bool folderAvailable() const { return _folderAvailable; }

    ServerState copyWith(const Changes& changes) const;

    bool operator==(const ServerState& other) const;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::optional<std::string> _currentDirectory;
    bool _serverRunning = false;
    std::shared_ptr<const Files> _files;
    std::shared_ptr<const ClientModules> _clientModules;
    std::shared_ptr<const VideoFiles> _videoFiles;
    std::optional<UniqueKey> _uniqueKey;
    bool _recognizeFiles = false;
    std::optional<std::string> _linkToVideo;
    std::optional<std::string> _webPlayerUrl;
    bool _folderAvailable = true;
};

} // namespace lumora
