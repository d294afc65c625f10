#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QHostAddress>
#include <QString>
#include <QTimer>

class QSocketNotifier;
class QTcpSocket;

namespace lumora {

// A listening TCP socket on the event loop that keeps working when the process runs out of
// descriptors: accepting then pauses for a moment instead of failing in a busy loop, and resumes
// by itself. (QTcpServer retries such a failed accept at once, for as long as it lasts.)
class TcpListener {
public:
    // Called with each accepted connection; the socket belongs to the callee.
    using ConnectionCallback = std::function<void(QTcpSocket*)>;

    // How long accepting pauses when no descriptor is left.
    static constexpr std::chrono::milliseconds kExhaustedPause{100};

    explicit TcpListener(ConnectionCallback onConnection);
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    // Listens on exactly `address` and `port` (0: any free port), closing an earlier socket.
    bool listen(const QHostAddress& address, quint16 port);
    void close();

    bool isListening() const { return _descriptor >= 0; }
    QHostAddress serverAddress() const { return _address; }
    quint16 serverPort() const { return _port; }
    QString errorString() const { return _error; }

private:
    void _acceptAll();

    ConnectionCallback _onConnection;
    int _descriptor = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
    QTimer _resume;
    QHostAddress _address;
    quint16 _port = 0;
    QString _error;
    bool _exhausted = false;
};

} // namespace lumora
