/*
 * Routes signals through a non-blocking Unix socket pair: the handler writes one byte per signal,
 * and a QSocketNotifier wakes the event loop, which reads every byte and calls the callback.
 */
#include "utils/exit_signals.hpp"

#include <cerrno>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace lumora {

namespace {

// Shared with the signal handler; sockets[0] at -1 means no instance exists.
int sockets[2] = {-1, -1};

void onSignal(int number)
{
    // The handler may interrupt code that reads errno, so write's effect on it is undone.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(sockets[1], &byte, 1);
    errno = saved;
}

} // namespace

ExitSignals::ExitSignals(std::function<void(int)> onSignalOnLoop, std::vector<int> signals)
    : _onSignal(std::move(onSignalOnLoop)), _signals(std::move(signals)), _previous(_signals.size())
{
    if (sockets[0] >= 0) throw std::logic_error("ExitSignals: only one instance at a time");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets) != 0) {
        // On failure nothing is installed: installed() is false and the destructor does nothing.
        sockets[0] = sockets[1] = -1;
        return;
    }
    _notifier = std::make_unique<QSocketNotifier>(sockets[0], QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] {
        char byte = 0;
        while (::read(sockets[0], &byte, 1) == 1)
            if (_onSignal) _onSignal(static_cast<unsigned char>(byte));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < _signals.size(); ++i) ::sigaction(_signals[i], &action, &_previous[i]);
}

ExitSignals::~ExitSignals()
{
    if (sockets[0] < 0) return;
    // The handlers are restored before the sockets close, so a late signal never writes to a
    // closed descriptor.
    for (std::size_t i = 0; i < _signals.size(); ++i) ::sigaction(_signals[i], &_previous[i], nullptr);
    _notifier.reset();
    ::close(sockets[0]);
    ::close(sockets[1]);
    sockets[0] = sockets[1] = -1;
}

} // namespace lumora
