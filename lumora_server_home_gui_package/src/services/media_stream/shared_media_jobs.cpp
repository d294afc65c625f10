#include "services/media_stream/shared_media_jobs.hpp"

namespace lumora {

void SharedMediaJobs::run(QObject* owner, const QString& key, const Start& start, MediaTool::Done done)
{
    const auto [job, isNew] = _jobs.try_emplace(key);
    job->second.emplace_back(owner, std::move(done));
    if (!isNew) return;
    start(this, [this, key](const MediaTool::Result& result) {
        const auto found = _jobs.find(key);
        if (found == _jobs.end()) return;
        // Taken out first: a request answered now may ask for the same job again.
        const Waiting waiting = std::move(found->second);
        _jobs.erase(found);
        for (const auto& [requester, answer] : waiting)
            if (requester) answer(result);
    });
}

} // namespace lumora
