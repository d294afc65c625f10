#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace lumora {

// Turns SIGTERM, SIGINT and SIGHUP (or the signals given) into a call on the Qt event loop, so a program asked to end
// by its session, a service manager or a terminal can finish its work (withdraw the announcement, close the sessions)
// instead of dying where it stands. The handler only writes the signal's number to a socket pair; the event loop reads
// it and calls `onSignal` with it, once per signal. One instance at a time; the previous handlers come back when it
// goes.
class ExitSignals {
public:
    explicit ExitSignals(std::function<void(int signal)> onSignal,
                         std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP});
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;
    ~ExitSignals();

    // Whether the handlers are in place (a process out of descriptors has none).
    bool installed() const { return _notifier != nullptr; }

private:
    std::function<void(int)> _onSignal;
    std::vector<int> _signals;
    std::vector<struct sigaction> _previous;
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace lumora
