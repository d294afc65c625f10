#pragma once

#include <vector>

#include <QString>

namespace lumora {

class ConversionSupervisor;

// How many conversions run at once, and which. Each one takes several cores for as long as it
// plays, so past what the machine sustains every viewer would stutter; one more viewer is told
// so instead. Repackaged streams and plain files do not count.
//
// A viewer names its player with a ticket: its next stream (a seek, another sound track, a
// smaller size) replaces the conversion it had, so a viewer at the bound can still seek, and the
// page can ask how its conversion keeps up (ConversionRoute).
class ConversionLimit {
public:
    // `bound` conversions at once; 0 or less: as many as the machine's cores sustain.
    explicit ConversionLimit(int bound = 0);
    ConversionLimit(const ConversionLimit&) = delete;
    ConversionLimit& operator=(const ConversionLimit&) = delete;

    // What a machine with `cores` processors sustains: a full HD conversion keeps up on about
    // three of them (docs/benchmarks.md), and one always runs.
    static int boundFor(int cores);
    // The bound LUMORA_CONVERSIONS sets (a number from 1), else boundFor() this machine.
    static int fromEnvironment();
    // Processors this process may run on.
    static int cores();

    int bound() const { return _bound; }
    // Conversions running, not counting the one `ticket` (when not empty) would replace.
    int running(const QString& ticket = {}) const;
    bool hasRoomFor(const QString& ticket) const { return running(ticket) < _bound; }

    // Ends the conversion running for `ticket`, if any: its viewer has asked for another.
    void replace(const QString& ticket);
    ConversionSupervisor* find(const QString& ticket) const;

private:
    friend class ConversionSupervisor;
    void _add(ConversionSupervisor* conversion);
    void _remove(ConversionSupervisor* conversion);

    int _bound;
    std::vector<ConversionSupervisor*> _running;
};

} // namespace lumora
