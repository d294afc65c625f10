#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "services/media_stream/media_tool.hpp"

namespace lumora {

// Short FFmpeg jobs that many requests may want at once (the streams of one file, one subtitle
// track): one child per job, whose result every request waiting for it gets. A job runs to its
// end even when every request for it has gone, so a viewer who asks again finds its result
// (kept by the caller) instead of starting another child over the same file. At most a few jobs
// run at once; the others wait their turn, and one whose requests have all gone by then is
// dropped, so a flood of requests for many files costs a queue, not a child each.
class SharedMediaJobs : public QObject {
public:
    // Starts the job's tool as a child of `parent`; `done` takes its result.
    using Start = std::function<void(QObject* parent, MediaTool::Done done)>;

    // Half the processor's cores, at least two.
    static std::size_t defaultConcurrency();

    explicit SharedMediaJobs(std::size_t concurrency = defaultConcurrency());

    // `done` gets the result of the job named `key` on the event loop, unless `owner` (the
    // request's connection) has gone by then; `start` runs only when no such job runs or waits.
    void run(QObject* owner, const QString& key, Start start, MediaTool::Done done);

    // Whether a job named `key` runs or waits its turn.
    bool has(const QString& key) const { return _jobs.contains(key); }
    std::size_t running() const { return _running; }
    std::size_t waiting() const { return _queue.size(); }

private:
    using Requests = std::vector<std::pair<QPointer<QObject>, MediaTool::Done>>;
    struct Job {
        Requests requests;
        Start start;
    };

    void _startWaiting();
    void _finished(const QString& key, const MediaTool::Result& result);

    const std::size_t _concurrency;
    std::map<QString, Job> _jobs;
    std::deque<QString> _queue;
    std::size_t _running = 0;
};

} // namespace lumora
