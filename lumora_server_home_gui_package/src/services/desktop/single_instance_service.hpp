#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

namespace lumora {

// Keeps the application to one running copy per user. The first copy holds a lock file in the
// user's runtime folder for its whole life (the operating system's record of the holder's
// process settles which copy is first, even when many start in the same instant; a lock left
// by a crashed copy is taken over) and listens on a local socket beside it. A later copy asks
// the first, over that socket, to bring its window to the front.
class SingleInstanceService : public QObject {
    Q_OBJECT

public:
    // Handles a focus request in the first copy: nothing on success, else the error text.
    using FocusHandler = std::function<std::optional<QString>()>;

    // `folder` holds the lock file and the socket; `name` names both.
    explicit SingleInstanceService(QString folder, QString name = QStringLiteral("App"), QObject* parent = nullptr);
    ~SingleInstanceService() override;

    // The user's runtime folder (private to the user, cleared at logout).
    static QString defaultFolder();

    // Whether this process is the first running copy. The first call decides; a first copy starts
    // answering focus requests at once.
    bool isFirstInstance();

    // In a later copy: asks the first copy to bring its window to the front. Yields nothing on
    // success, else the error text. Keeps trying while the first copy is still starting up.
    QCoro::Task<std::optional<QString>>
    focusRunningInstance(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    void setFocusHandler(FocusHandler handler) { _focusHandler = std::move(handler); }

private:
    void _listen();
    void _answer(class QLocalSocket* socket);

    QString _lockPath;
    QString _socketPath;
    std::optional<bool> _first;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer _server;
    FocusHandler _focusHandler;
};

} // namespace lumora
