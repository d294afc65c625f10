#pragma once

#include <chrono>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// The queue of short warnings and the one on screen. Pending messages are shown newest first;
// each stays for the display time, then the next follows. close() dismisses the one on screen
// early and shows the next after a short pause. Every change notifies `changed`.
class SnackMessagesState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's one SnackMessagesState is handed to the views")
    Q_PROPERTY(QString currentMessage READ currentMessageText NOTIFY changed)
    Q_PROPERTY(bool showing READ showing NOTIFY changed)

public:
    explicit SnackMessagesState(std::chrono::milliseconds displayTime = std::chrono::seconds(5),
                                std::chrono::milliseconds closePause = std::chrono::milliseconds(500),
                                QObject* parent = nullptr);

    // The shared instance: the one installed with setShared(), else one made at first use.
    static SnackMessagesState& shared();
    static void setShared(SnackMessagesState* state);

    // Queues a message on the shared instance.
    static void showMessage(const QString& text);
    // Dismisses the shared instance's message on screen.
    static void close();

    const QStringList& messages() const { return _messages; }
    const std::optional<QString>& currentMessage() const { return _currentMessage; }
    QString currentMessageText() const { return _currentMessage.value_or(QString()); }
    bool showing() const { return _currentMessage.has_value(); }
    bool hideTimerActive() const { return _hideTimer.isActive(); }

    void queue(const QString& text);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    void _messageShower();

    QStringList _messages;
    std::optional<QString> _currentMessage;
    QTimer _hideTimer;
    std::chrono::milliseconds _closePause;
};

} // namespace lumora
