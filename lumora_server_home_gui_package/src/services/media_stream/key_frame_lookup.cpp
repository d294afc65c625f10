#include "services/media_stream/key_frame_lookup.hpp"

#include <algorithm>

namespace lumora {

MediaProbeOptions KeyFrameLookup::defaultOptions()
{
    MediaProbeOptions options;
    options.workers = 2;
    options.timeLimit = std::chrono::seconds(3);
    // Seeks come in bursts while someone watches; between films the helpers give their memory back.
    options.idleTime = std::chrono::minutes(2);
    return options;
}

KeyFrameLookup::KeyFrameLookup(MediaProbeOptions options)
    : _pool(std::make_unique<MediaProbePool>(
        std::move(options), [this](const std::string& path, MediaProbePool::Outcome outcome,
                                   const nlohmann::json& answer) { _answered(path, outcome, answer); }))
{
}

KeyFrameLookup::~KeyFrameLookup()
{
    // The helpers go first, so no answer arrives for a lookup that is gone.
    _pool.reset();
}

void KeyFrameLookup::find(QObject* owner, const QString& path, double start, Found found)
{
    std::string file = path.toStdString();
    // The same point asked twice at once (a HEAD and its stream) is looked up once.
    const bool asked = std::any_of(_waiting.begin(), _waiting.end(), [&](const Waiting& waiting) {
        return waiting.path == file && waiting.start == start;
    });
    _waiting.push_back(Waiting{file, start, owner, std::move(found)});
    if (!asked) _pool->ask(file, nlohmann::json{{"keyFrameAt", start}});
}

void KeyFrameLookup::_answered(const std::string& path, MediaProbePool::Outcome outcome, const nlohmann::json& answer)
{
    std::optional<double> keyFrame;
    // A helper that failed says not which of the file's lookups it was on: all of them are given
    // up (to ffprobe), and a later answer for one of them finds nobody waiting.
    std::optional<double> start;
    if (outcome == MediaProbePool::Outcome::answered) {
        const auto asked = answer.find("keyFrameAt");
        if (asked == answer.end() || !asked->is_number()) return;
        start = asked->get<double>();
        if (answer.value("ok", false) == true) {
            const auto at = answer.find("keyFrame");
            if (at != answer.end() && at->is_number() && at->get<double>() >= 0) keyFrame = at->get<double>();
        }
    }
    std::list<Waiting> done;
    for (auto waiting = _waiting.begin(); waiting != _waiting.end();) {
        const auto next = std::next(waiting);
        if (waiting->path == path && (!start || waiting->start == *start)) done.splice(done.end(), _waiting, waiting);
        waiting = next;
    }
    for (auto& waiting : done)
        if (waiting.owner) waiting.found(keyFrame);
}

} // namespace lumora
