#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include "services/media/media_probe_pool.hpp"

namespace lumora {

// Where a stream from a time begins (the key frame at or before it), asked of media helpers
// (lumora_media_probe) that stay running between seeks, so a viewer's seek does not wait for an
// ffprobe to start and load FFmpeg's libraries. Its helpers are its own: a seek never waits behind
// the details of a whole folder being read. Files without an index, and any failure of a helper,
// answer nothing: the caller then asks ffprobe.
class KeyFrameLookup {
public:
    // The key frame's time in seconds from the file's start, or nothing.
    using Found = std::function<void(std::optional<double> keyFrame)>;

    // Two helpers, so one slow file does not hold up every seek; each lookup reads a file's
    // index and a few packets, so a few seconds is long.
    static MediaProbeOptions defaultOptions();

    explicit KeyFrameLookup(MediaProbeOptions options = defaultOptions());
    ~KeyFrameLookup();
    KeyFrameLookup(const KeyFrameLookup&) = delete;
    KeyFrameLookup& operator=(const KeyFrameLookup&) = delete;

    // `found` is called once, on the event loop or at once when no helper can run, unless
    // `owner` (the request's connection) is gone by then.
    void find(QObject* owner, const QString& path, double start, Found found);

    // Has a helper ready for the first lookup: a viewer who starts a film seeks in it soon.
    void prepare() { _pool->warm(); }

    // Helper processes started so far.
    std::size_t launches() const { return _pool->launches(); }

private:
    struct Waiting {
        std::string path;
        double start = 0;
        QPointer<QObject> owner;
        Found found;
    };
    void _answered(const std::string& path, MediaProbePool::Outcome outcome, const nlohmann::json& answer);

    std::list<Waiting> _waiting;
    std::unique_ptr<MediaProbePool> _pool;
};

} // namespace lumora
