/*
 * Watches one FFmpeg conversion. Building it takes a place in the ConversionLimit; release,
 * endStream or the destructor gives the place back. read splits FFmpeg's standard error into lines
 * and returns those that are not progress keys. On each "progress=continue" after an out_time_us,
 * it measures film seconds against wall time over a sliding window. Once that speed stays below 1
 * for a whole kSlowFor, the conversion is marked slow for good, and stepDown names the next
 * smaller size.
 */
#include "services/media_stream/conversion_supervisor.hpp"

#include <cmath>

#include "services/media_stream/conversion_limit.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

// A progress report is "key=value" lines, ended by "progress=continue" (or "end").
bool isProgressLine(QByteArrayView line)
{
    const auto equals = line.indexOf('=');
    // A line with no '=' (-1), or with an empty key (0), is not a progress line.
    if (equals <= 0) return false;
    for (char c : line.first(equals))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

} // namespace

ConversionSupervisor::ConversionSupervisor(QObject* parent, std::shared_ptr<ConversionLimit> limit, QString ticket,
                                           ConversionPlan plan, QString name, std::function<void()> end)
    : QObject(parent),
      _limit(std::move(limit)),
      _ticket(std::move(ticket)),
      _plan(std::move(plan)),
      _name(std::move(name)),
      _end(std::move(end))
{
    // Without a limit nothing is listed, so release never reaches a null limit.
    if (_limit) {
        _limit->_add(this);
        _listed = true;
    }
}

ConversionSupervisor::~ConversionSupervisor()
{
    release();
}

void ConversionSupervisor::release()
{
    if (_listed) _limit->_remove(this);
    // With _listed cleared, later calls do nothing, so the destructor may follow endStream.
    _listed = false;
}

void ConversionSupervisor::endStream()
{
    release();
    // std::exchange empties _end before calling it, so a second endStream runs nothing.
    if (auto end = std::exchange(_end, nullptr)) end();
}

QByteArray ConversionSupervisor::read(QByteArrayView text, bool viewerBehind, Clock::time_point now)
{
    QByteArray messages;
    _partial += text;
    qsizetype from = 0;
    for (qsizetype newline = _partial.indexOf('\n'); newline >= 0; newline = _partial.indexOf('\n', from)) {
        // Lines are trimmed, so a "\r\n" ending still matches the keys below.
        const QByteArrayView line = QByteArrayView(_partial).sliced(from, newline - from).trimmed();
        from = newline + 1;
        if (!isProgressLine(line)) {
            messages += line;
            messages += '\n';
            continue;
        }
        if (line.startsWith("out_time_us=")) {
            bool ok = false;
            // 12 is the length of "out_time_us=". "out_time_us=2500000" gives 2.5 film seconds,
            // and a value that is not a number keeps the previous one.
            const qint64 microseconds = line.sliced(12).toLongLong(&ok);
            if (ok && microseconds >= 0) _outTime = double(microseconds) / 1e6;
        } else if (line == "progress=continue" && _outTime) {
            _report(*_outTime, viewerBehind, now);
        }
    }
    // Whatever follows the last newline waits for the next call.
    _partial.remove(0, from);
    // A line that long is no report; it is kept as a message.
    if (_partial.size() > 4096) messages += std::exchange(_partial, QByteArray());
    return messages;
}

void ConversionSupervisor::_report(double filmSeconds, bool viewerBehind, Clock::time_point now)
{
    if (viewerBehind) {
        // FFmpeg has been waiting to write: the stretch so far measured the viewer, not it.
        _samples.clear();
        return;
    }
    _samples.push_back({now, filmSeconds});
    // The stretch measured: the last kSlowFor, from the report just before it.
    while (_samples.size() > 2 && now - _samples[1].at >= kSlowFor) _samples.pop_front();
    const Sample& first = _samples.front();
    const auto stretch = std::chrono::duration<double>(now - first.at).count();
    // A stretch of 0.2 s or less is too short to measure; this includes the first sample, whose
    // stretch is 0.
    if (stretch <= 0.2) return;
    // From a front sample at 1 s with 10 film seconds to now at 5 s with 13.2: 3.2 / 4 gives 0.8.
    _speed = (filmSeconds - first.filmSeconds) / stretch;
    // Slow is set only once, and only when the window spans a full kSlowFor with speed below 1. A
    // viewerBehind report empties the window, which must then fill again.
    if (_slow || now - first.at < kSlowFor || *_speed >= 1.0) return;
    _slow = true;
    const auto below = stepDown();
    logger.w("Conversion of " + _name.toStdString() + " keeps " + QString::number(*_speed, 'f', 2).toStdString()
             + "x real time at " + std::to_string(std::min(_plan.width, _plan.height)) + "p"
             + (below ? ": " + std::to_string(*below) + "p offered" : ": no smaller size left"));
}

std::optional<int> ConversionSupervisor::stepDown() const
{
    if (!_slow) return std::nullopt;
    // The short side picks the step: 1280x720 gives 480, 1920x1080 gives 720, and 480 or less
    // gives nothing.
    return ConversionPlan::stepBelow(std::min(_plan.width, _plan.height));
}

} // namespace lumora
