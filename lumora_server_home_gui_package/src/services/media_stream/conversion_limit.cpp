/*
 * Holds the bound on how many conversions run at once and the list of those running, looked up by
 * the viewer's ticket. A ConversionSupervisor adds itself when it is built with a limit and takes
 * itself off when released. Callers check hasRoomFor before starting, and use replace to end the
 * conversion that a viewer's new stream supersedes.
 */
#include "services/media_stream/conversion_limit.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "services/media_stream/conversion_supervisor.hpp"

namespace lumora {

ConversionLimit::ConversionLimit(int bound) : _bound(bound > 0 ? bound : boundFor(cores())) {}

int ConversionLimit::boundFor(int cores)
{
    // A third of the cores, rounded down and never below 1: 8 cores give 2, and 2 cores give 1.
    return std::max(1, cores / 3);
}

int ConversionLimit::cores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Pid 0 is this process, whose affinity mask may allow fewer cores than the machine has.
    // hardware_concurrency may return 0, hence the max.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int ConversionLimit::fromEnvironment()
{
    const QString set = qEnvironmentVariable("LUMORA_CONVERSIONS");
    bool ok = false;
    const int bound = set.toInt(&ok);
    // "0", a negative number or text that is not a number falls back to the machine's bound.
    return ok && bound > 0 ? bound : boundFor(cores());
}

int ConversionLimit::running(const QString& ticket) const
{
    return int(std::count_if(_running.begin(), _running.end(), [&ticket](const ConversionSupervisor* conversion) {
        // An empty ticket counts every conversion. Otherwise the conversions carrying that ticket
        // are left out.
        return ticket.isEmpty() || conversion->ticket() != ticket;
    }));
}

void ConversionLimit::replace(const QString& ticket)
{
    if (ticket.isEmpty()) return;
    // Ending one takes it off the list.
    while (ConversionSupervisor* old = find(ticket)) old->endStream();
}

ConversionSupervisor* ConversionLimit::find(const QString& ticket) const
{
    if (ticket.isEmpty()) return nullptr;
    // The latest one started for the ticket.
    const auto found =
        std::find_if(_running.rbegin(), _running.rend(),
                     [&ticket](const ConversionSupervisor* conversion) { return conversion->ticket() == ticket; });
    return found == _running.rend() ? nullptr : *found;
}

void ConversionLimit::_add(ConversionSupervisor* conversion)
{
    _running.push_back(conversion);
}

void ConversionLimit::_remove(ConversionSupervisor* conversion)
{
    // Removes every occurrence of the pointer.
    std::erase(_running, conversion);
}

} // namespace lumora
