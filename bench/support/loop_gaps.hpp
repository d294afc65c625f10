#pragma once

#include <algorithm>
#include <ctime>

#include <QElapsedTimer>
#include <QTimer>

// This thread's own processor time, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The event loop's longest gap between two ticks of a 1 ms timer, in wall time and in this
// thread's own processor time: on a busy machine the first also counts time the scheduler gave
// to other programs, the second only work of ours.
class LoopGaps {
public:
    LoopGaps()
    {
        _ticker.setTimerType(Qt::PreciseTimer);
        _ticker.setInterval(1);
        QObject::connect(&_ticker, &QTimer::timeout, [this] {
            _longest = std::max(_longest, _sinceTick.nsecsElapsed());
            _sinceTick.restart();
            const qint64 cpu = threadCpuNs();
            _longestCpu = std::max(_longestCpu, cpu - _lastCpu);
            _lastCpu = cpu;
        });
    }

    void start()
    {
        _sinceTick.start();
        _lastCpu = threadCpuNs();
        _ticker.start();
    }
    void stop() { _ticker.stop(); }
    // Forgets the gaps seen so far.
    void reset() { _longest = _longestCpu = 0; }

    double longestMs() const { return double(_longest) / 1e6; }
    double longestCpuMs() const { return double(_longestCpu) / 1e6; }

private:
    QTimer _ticker;
    QElapsedTimer _sinceTick;
    qint64 _longest = 0;
    qint64 _longestCpu = 0;
    qint64 _lastCpu = 0;
};
