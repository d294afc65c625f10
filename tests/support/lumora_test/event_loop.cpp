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

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // The bounds are for the normal build; the sanitizer build's tests set a factor, since the
    // programs there (the proxy above all, started again and again) are several times slower.
    static const double factor = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("LUMORA_TEST_TIME_FACTOR").toDouble(&ok);
        return ok && value > 0 ? value : 1.0;
    }();
    QDeadlineTimer deadline(std::chrono::milliseconds(static_cast<std::int64_t>(timeout.count() * factor)));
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
