#pragma once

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
// (kept by the caller) instead of starting another child over the same file.
class SharedMediaJobs : public QObject {
public:
    // Starts the job's tool as a child of `parent`; `done` takes its result.
    using Start = std::function<void(QObject* parent, MediaTool::Done done)>;

    // `done` gets the result of the job named `key` on the event loop, unless `owner` (the
    // request's connection) has gone by then; `start` runs only when no such job runs yet.
    void run(QObject* owner, const QString& key, const Start& start, MediaTool::Done done);

    std::size_t running() const { return _jobs.size(); }

private:
    using Waiting = std::vector<std::pair<QPointer<QObject>, MediaTool::Done>>;

    std::map<QString, Waiting> _jobs;
};

} // namespace lumora
