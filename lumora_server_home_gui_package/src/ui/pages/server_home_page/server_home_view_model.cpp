/*
 * Adapts the server controller to the QML page. setState copies the fields of each ServerState
 * into plain properties and raises one stateChanged. User actions run as QCoro tasks through a
 * Commands bundle of callables, and any empty command is skipped. commandsFor fills that bundle
 * from a ServerCubit and the service locator. The constructor subscribes to the TV media server
 * and to the library tree, and the destructor ends both subscriptions.
 */
#include "ui/pages/server_home_page/server_home_view_model.hpp"

#include <QPointer>

#include "core/server_gui/server_cubit.hpp"
#include "di/locator_server.hpp"
#include "services/library/library_service.hpp"
#include "services/media/media_library.hpp"
#include "services/media_server/tv_media_server.hpp"
#include "l10n/localization_helper.hpp"
#include "services/check_vpn_connection/check_vpn_connection.hpp"
#include "ui/snack_messages_state.hpp"
#include "utils/logger.hpp"

namespace lumora {

ServerHomeViewModel::ServerHomeViewModel(Commands commands, QObject* parent)
    : QObject(parent), _commands(std::move(commands)), _videos(this)
{
    _videos.setMediaLibrary(_commands.media);
    if (_commands.followVideosInSubFolders) {
        // The returned function removes the listener; the callback emits only when the count
        // really changes.
        _unfollowSubFolders = _commands.followVideosInSubFolders([this](int count) {
            if (count == _videosInSubFolders) return;
            _videosInSubFolders = count;
            Q_EMIT videosInSubFoldersChanged();
        });
    }
    if (!_commands.tv) return;
    const auto show = [this](const TvMediaServer::Status& status) {
        // When the TV server is disabled the state is 4, whatever its visibility.
        _tvState = _commands.tv->enabled() ? int(status.visibility) : 4;
        _tvName = QString::fromStdString(status.friendlyName);
        const bool told = status.visibility == TvMediaServer::Visibility::starting
                          || status.visibility == TvMediaServer::Visibility::failed;
        // A reason is shown only while starting or failed; any other status clears it.
        _tvReason = told ? QString::fromStdString(status.reason) : QString();
        Q_EMIT tvChanged();
    };
    // Shows the current status at once, so the properties are set before the first change arrives.
    show(_commands.tv->status());
    _tvListening = _commands.tv->listen(show);
}

ServerHomeViewModel::~ServerHomeViewModel()
{
    if (_unfollowSubFolders) _unfollowSubFolders();
    if (_commands.tv) _commands.tv->unlisten(_tvListening);
}

ServerHomeViewModel::Commands ServerHomeViewModel::commandsFor(ServerCubit& cubit)
{
    // The lambdas hold the cubit by reference, so it must outlive every task these commands start.
    return {
        .init = [&cubit](ErrorCallback showError) { return cubit.init(std::move(showError)); },
        .start = [&cubit](ErrorCallback showError) { return cubit.start(std::move(showError)); },
        .stop = [&cubit] { return cubit.stop(); },
        .pickVideoDirectory = [&cubit] { return cubit.pickVideoDirectory(); },
        .isVpnActive = [] { return CheckVpnConnection::isVpnActive(); },
        .media = locatorServer.isRegistered<MediaLibrary>() ? locatorServer.get<MediaLibrary>() : nullptr,
        .tv = locatorServer.isRegistered<TvMediaServer>() ? locatorServer.get<TvMediaServer>() : nullptr,
        .followVideosInSubFolders =
            [library = cubit.library()](std::function<void(int)> show) {
                // Counts videos outside the top folder: e.g. 12 in the tree with 5 directly in ""
                // gives 7; with no top folder every video counts.
                const auto count = [show](const LibraryTree::Snapshot& tree) {
                    const auto* top = tree->folder("");
                    show(int(tree->videoCount() - (top ? top->videos.size() : 0)));
                };
                count(library->tree());
                const int handle = library->listenTree(count);
                // Holds the library only weakly, so unfollowing does nothing once the library is
                // gone.
                return std::function<void()>([weak = std::weak_ptr(library), handle] {
                    if (const auto alive = weak.lock()) alive->unlistenTree(handle);
                });
            },
    };
}

void ServerHomeViewModel::setState(const ServerState& state)
{
    _status = state.status();
    _serverRunning = state.serverRunning();
    _currentDirectory = QString::fromStdString(state.currentDirectory().value_or(std::string()));
    _filesCount = int(state.files().size());
    _connectionsCount = int(state.clientModules().size());
    _message = QString::fromStdString(state.message());
    _webPlayerUrl = QString::fromStdString(state.webPlayerUrl().value_or(std::string()));
    _folderAvailable = state.folderAvailable();
    static const std::vector<VideoFileModel> none;
    _videos.setVideos(state.videoFiles() ? *state.videoFiles() : none);
    Q_EMIT stateChanged();
}

ServerHomeViewModel::ErrorCallback ServerHomeViewModel::_showError()
{
    // A task that ends after the page is gone finds the pointer null and emits nothing.
    return [self = QPointer<ServerHomeViewModel>(this)](const std::string& text) {
        if (self) Q_EMIT self->errorRaised(QString::fromStdString(text));
    };
}

void ServerHomeViewModel::_launch(QCoro::Task<void>&& task)
{
    // Drops finished tasks, then keeps an unfinished one alive until it completes; a task that is
    // already done is not stored.
    _running.remove_if([](const QCoro::Task<void>& t) { return t.isReady(); });
    if (!task.isReady()) _running.push_back(std::move(task));
}

void ServerHomeViewModel::init()
{
    if (_commands.init) _launch(_commands.init(_showError()));
}

void ServerHomeViewModel::pickVideoDirectory()
{
    if (_commands.pickVideoDirectory) _launch(_commands.pickVideoDirectory());
}

void ServerHomeViewModel::startStopServer(bool running)
{
    _launch(startStopServerTask(running));
}

void ServerHomeViewModel::dispose()
{
    // The stop outlives the page: its task finishes on its own.
    if (_commands.stop) auto stopping = _commands.stop();
}

QCoro::Task<void> ServerHomeViewModel::startStopServerTask(bool running)
{
    QPointer<ServerHomeViewModel> self(this);
    bool vpn = false;
    try {
        // A failed VPN check is logged and treated as no VPN.
        vpn = _commands.isVpnActive ? co_await _commands.isVpnActive() : false;
    } catch (const std::exception& error) {
        logger.w(std::string("Could not check for a VPN: ") + error.what());
    }
    // The page may be gone after the await; no member is touched then.
    if (!self) co_return;
    if (vpn) {
        SnackMessagesState::showMessage(LocalizationHelper::instance().texts()->disableVpnWarning());
        co_return;
    }
    // `running` is the current state: a running server is stopped, a stopped one started.
    if (running) {
        if (_commands.stop) _launch(_commands.stop());
    } else {
        if (_commands.start) _launch(_commands.start(_showError()));
    }
}

} // namespace lumora
