#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "services/media_stream/conversion_plan.hpp"

namespace lumora {

class ConversionLimit;

// Watches one real-time conversion: holds its place among the conversions running
// (ConversionLimit) for as long as the stream lives, and reads FFmpeg's progress reports
// ("-progress pipe:2") to tell how fast it converts against the film's own clock.
//
// A conversion that stays below real time for kSlowFor is too slow for its size: the next size
// down (1080p, 720p, 480p) is offered, and the page starts a stream of that size from where the
// viewer is (a conversion cannot change its size inside one MP4 stream). Time while FFmpeg waits
// for the viewer (a paused or slow reader leaves the pipe full) says nothing of its speed and
// is left out.
class ConversionSupervisor : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSlowFor{4000};

    // Takes a place in `limit`; `end` ends the stream (called at most once, by endStream()).
    ConversionSupervisor(QObject* parent, std::shared_ptr<ConversionLimit> limit, QString ticket, ConversionPlan plan,
                         QString name, std::function<void()> end);
    ~ConversionSupervisor() override;

    const QString& ticket() const { return _ticket; }
    const ConversionPlan& plan() const { return _plan; }

    // Feeds what FFmpeg wrote on its standard error; returns what was not a progress report (its
    // messages). `viewerBehind`: the stream's pipe is full, FFmpeg waits for the viewer.
    QByteArray read(QByteArrayView text, bool viewerBehind, Clock::time_point now = Clock::now());
    // FFmpeg's first bytes have gone to the viewer.
    void started() { _started = true; }

    bool isStarted() const { return _started; }
    // Film seconds converted per second over the last measured stretch; nothing yet.
    std::optional<double> speed() const { return _speed; }
    // The size to ask for instead, once this one has been too slow (or nothing below it).
    bool isSlow() const { return _slow; }
    std::optional<int> stepDown() const;

    // Leaves the limit and ends the stream: its viewer has asked for another.
    void endStream();
    // Leaves the limit: FFmpeg has ended, the rest of the stream is bytes already converted.
    void release();

private:
    struct Sample {
        Clock::time_point at;
        double filmSeconds;
    };
    void _report(double filmSeconds, bool viewerBehind, Clock::time_point now);

    std::shared_ptr<ConversionLimit> _limit;
    QString _ticket;
    ConversionPlan _plan;
    QString _name;
    std::function<void()> _end;
    QByteArray _partial;
    std::optional<double> _outTime;
    std::deque<Sample> _samples;
    std::optional<double> _speed;
    bool _started = false;
    bool _slow = false;
    bool _listed = false;
};

} // namespace lumora
