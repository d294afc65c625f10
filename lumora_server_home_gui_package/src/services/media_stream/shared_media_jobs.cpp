/*
 * Runs keyed jobs so that each key has at most one job running or waiting. run() adds a request to
 * its key's job and queues only a new key. _startWaiting() starts queued jobs up to the bound, and
 * _finished() answers the requests still alive and then starts the next waiting ones.
 */
#include "services/media_stream/shared_media_jobs.hpp"

#include <algorithm>

#include <QThread>

namespace lumora {

std::size_t SharedMediaJobs::defaultConcurrency()
{
    // 16 threads give 8, while 2 threads give 1, raised to 2.
    return std::size_t(std::max(2, QThread::idealThreadCount() / 2));
}

// A concurrency of 0 becomes 1, so queued jobs still start.
SharedMediaJobs::SharedMediaJobs(std::size_t concurrency) : _concurrency(std::max<std::size_t>(1, concurrency)) {}

void SharedMediaJobs::run(QObject* owner, const QString& key, Start start, MediaTool::Done done)
{
    const auto [job, isNew] = _jobs.try_emplace(key);
    job->second.requests.emplace_back(owner, std::move(done));
    // An existing key keeps its first `start`; a later one is dropped.
    if (!isNew) return;
    job->second.start = std::move(start);
    _queue.push_back(key);
    _startWaiting();
}

void SharedMediaJobs::_startWaiting()
{
    while (_running < _concurrency && !_queue.empty()) {
        const QString key = _queue.front();
        _queue.pop_front();
        const auto job = _jobs.find(key);
        if (job == _jobs.end()) continue;
        // Requests whose owner is gone are dropped now, and a job left with none is erased without
        // starting a child.
        std::erase_if(job->second.requests, [](const auto& request) { return request.first.isNull(); });
        if (job->second.requests.empty()) {
            _jobs.erase(job);
            continue;
        }
        ++_running;
        const Start start = std::move(job->second.start);
        start(this, [this, key](const MediaTool::Result& result) { _finished(key, result); });
    }
}

void SharedMediaJobs::_finished(const QString& key, const MediaTool::Result& result)
{
    // The count drops before the answers go out, so _startWaiting() below can fill the freed slot.
    --_running;
    const auto job = _jobs.find(key);
    // Taken out first: a request answered now may ask for the same job again.
    Requests requests;
    if (job != _jobs.end()) {
        requests = std::move(job->second.requests);
        _jobs.erase(job);
    }
    for (const auto& [requester, done] : requests)
        if (requester) done(result);
    _startWaiting();
}

} // namespace lumora
