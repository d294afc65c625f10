/*
 * Holds the pending messages and the one on screen, driven by a single-shot hide timer: queuing or
 * a timeout tries to show the next, and dismiss clears the current one and tries again after the
 * close pause.
 */
#include "ui/snack_messages_state.hpp"

#include <QCoreApplication>

namespace lumora {

namespace {
// A QPointer, so a deleted shared instance reads as null and shared() makes a new one.
QPointer<SnackMessagesState> sharedState;
} // namespace

SnackMessagesState::SnackMessagesState(std::chrono::milliseconds displayTime, std::chrono::milliseconds closePause,
                                       QObject* parent)
    : QObject(parent), _closePause(closePause)
{
    _hideTimer.setSingleShot(true);
    _hideTimer.setInterval(displayTime);
    connect(&_hideTimer, &QTimer::timeout, this, [this] {
        _currentMessage.reset();
        Q_EMIT changed();
        if (!_messages.isEmpty()) _messageShower();
    });
}

SnackMessagesState& SnackMessagesState::shared()
{
    if (!sharedState)
        sharedState = new SnackMessagesState(std::chrono::seconds(5), std::chrono::milliseconds(500),
                                             QCoreApplication::instance());
    return *sharedState;
}

void SnackMessagesState::setShared(SnackMessagesState* state)
{
    sharedState = state;
}

void SnackMessagesState::showMessage(const QString& text)
{
    shared().queue(text);
}

void SnackMessagesState::close()
{
    shared().dismiss();
}

void SnackMessagesState::queue(const QString& text)
{
    _messages.append(text);
    _messageShower();
}

void SnackMessagesState::dismiss()
{
    _currentMessage.reset();
    _hideTimer.stop();
    Q_EMIT changed();
    // The timer is already stopped, so a message queued during the pause shows at once.
    QTimer::singleShot(_closePause, this, [this] { _messageShower(); });
}

void SnackMessagesState::_messageShower()
{
    // While a message is on screen the queue waits: queuing A, then B and C while A shows, shows C
    // before B.
    if (_hideTimer.isActive()) return;
    if (_messages.isEmpty()) {
        _currentMessage.reset();
        Q_EMIT changed();
        return;
    }
    _currentMessage = _messages.takeLast();
    Q_EMIT changed();
    _hideTimer.start();
}

} // namespace lumora
