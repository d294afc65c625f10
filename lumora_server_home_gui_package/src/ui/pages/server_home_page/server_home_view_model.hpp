#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include "core/server_gui/server_state.hpp"
#include "ui/pages/server_home_page/video_list_model.hpp"

namespace lumora {

class MediaLibrary;
class ServerCubit;
class TvMediaServer;

// The home page's view of the server: the fields of the current ServerState it draws, and its
// commands. It decides nothing about the server; the commands go to the server controller.
class ServerHomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("handed to the page by the application")
    Q_PROPERTY(int status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool serverRunning READ serverRunning NOTIFY stateChanged)
    Q_PROPERTY(QString currentDirectory READ currentDirectory NOTIFY stateChanged)
    Q_PROPERTY(int filesCount READ filesCount NOTIFY stateChanged)
    Q_PROPERTY(int connectionsCount READ connectionsCount NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // The web player's address while the server serves it; empty otherwise.
    Q_PROPERTY(QString webPlayerUrl READ webPlayerUrl NOTIFY stateChanged)
    // False while the chosen folder is gone (removed, renamed, its disk unplugged).
    Q_PROPERTY(bool folderAvailable READ folderAvailable NOTIFY stateChanged)
    Q_PROPERTY(lumora::VideoListModel* videos READ videos CONSTANT)
    // Whether TVs can see the server: 0 not serving, 1 starting, 2 seen (as tvName), 3 failed,
    // 4 turned off (the preference).
    Q_PROPERTY(int tvState READ tvState NOTIFY tvChanged)
    Q_PROPERTY(QString tvName READ tvName NOTIFY tvChanged)
    // Why TVs cannot see it (failed), or why it waits to start; empty otherwise.
    Q_PROPERTY(QString tvReason READ tvReason NOTIFY tvChanged)
    // How many videos the folder's sub-folders hold (the window lists the folder's own only).
    Q_PROPERTY(int videosInSubFolders READ videosInSubFolders NOTIFY videosInSubFoldersChanged)

public:
    // Shows an error text to the user (the page's error dialog).
    using ErrorCallback = std::function<void(const std::string&)>;

    // What the page asks of the server controller (and the VPN check before a start or stop).
    struct Commands {
        std::function<QCoro::Task<void>(ErrorCallback)> init;
        std::function<QCoro::Task<void>(ErrorCallback)> start;
        std::function<QCoro::Task<void>()> stop;
        std::function<QCoro::Task<void>()> pickVideoDirectory;
        std::function<QCoro::Task<bool>()> isVpnActive;
        // Where the cards' thumbnails and lengths come from; none: the cards show none.
        std::shared_ptr<MediaLibrary> media;
        // Whether TVs see the server; none: the page says nothing of TVs.
        std::shared_ptr<TvMediaServer> tv;
        // Tells `show` how many videos the sub-folders hold, now and at each change, until the
        // returned function is called; none: the page says nothing of sub-folders.
        std::function<std::function<void()>(std::function<void(int)> show)> followVideosInSubFolders;
    };

    explicit ServerHomeViewModel(Commands commands, QObject* parent = nullptr);
    ~ServerHomeViewModel() override;

    // The commands of the application's server controller, with this machine's VPN check.
    static Commands commandsFor(ServerCubit& cubit);

    // Draws this state from now on.
    void setState(const ServerState& state);

    int status() const { return int(_status); }
    bool serverRunning() const { return _serverRunning; }
    QString currentDirectory() const { return _currentDirectory; }
    int filesCount() const { return _filesCount; }
    int connectionsCount() const { return _connectionsCount; }
    QString message() const { return _message; }
    QString webPlayerUrl() const { return _webPlayerUrl; }
    bool folderAvailable() const { return _folderAvailable; }
    VideoListModel* videos() { return &_videos; }
    int tvState() const { return _tvState; }
    QString tvName() const { return _tvName; }
    QString tvReason() const { return _tvReason; }
    int videosInSubFolders() const { return _videosInSubFolders; }

    // After the page's first frame: restore the stored state.
    Q_INVOKABLE void init();
    // The directory panel: let the user choose a folder.
    Q_INVOKABLE void pickVideoDirectory();
    // The start/stop button, with the running flag it was drawn with.
    Q_INVOKABLE void startStopServer(bool running);
    // The page goes away: the server is stopped.
    Q_INVOKABLE void dispose();

    // startStopServer as a task: waits for the VPN check, then starts or stops without waiting
    // for the controller. With a VPN active, queues the warning and does nothing else.
    QCoro::Task<void> startStopServerTask(bool running);

Q_SIGNALS:
    void stateChanged();
    void tvChanged();
    void videosInSubFoldersChanged();
    // An error text for the user, shown in a dialog.
    void errorRaised(const QString& text);

private:
    ErrorCallback _showError();
    void _launch(QCoro::Task<void>&& task);

    Commands _commands;
    StateStatus _status = StateStatus::initial;
    bool _serverRunning = false;
    QString _currentDirectory;
    int _filesCount = 0;
    int _connectionsCount = 0;
    QString _message;
    QString _webPlayerUrl;
    bool _folderAvailable = true;
    VideoListModel _videos;
    int _tvState = 0;
    QString _tvName;
    QString _tvReason;
    int _tvListening = -1;
    int _videosInSubFolders = 0;
    std::function<void()> _unfollowSubFolders;
    // Commands started without waiting; kept until they finish.
    std::list<QCoro::Task<void>> _running;
};

} // namespace lumora
