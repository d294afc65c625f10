/*
 * Helpers for tests that run the Qt event loop until a flag or condition is met or for a fixed
 * time, and that stretch wall-clock bounds by a factor read once from the environment.
 */
#include "lumora_test/event_loop.hpp"

#include <cstdint>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace lumora_test {

void runUntil(const bool& done)
{
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

double timeFactor()
{
    // The static lambda reads the variable once per process; a value that is not a number, zero or
    // negative falls back to 1.0.
    static const double factor = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("LUMORA_TEST_TIME_FACTOR").toDouble(&ok);
        return ok && value > 0 ? value : 1.0;
    }();
    return factor;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds bound)
{
    // For example, a 10000 ms bound with factor 2.5 gives 25000 ms; fractions of a millisecond are
    // truncated.
    return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(bound.count()) * timeFactor()));
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // The timeout is scaled here, while spin uses its duration as given.
    QDeadlineTimer deadline(scaled(timeout));
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spin(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace lumora_test
