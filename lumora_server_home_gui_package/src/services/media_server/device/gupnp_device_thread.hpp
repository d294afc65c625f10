#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "services/media_server/tv_device_thread.hpp"

// GLib's own struct tags, declared so that GLib's headers stay out of this one.
struct _GMainContext; // NOLINT(bugprone-reserved-identifier): GLib's struct tag
struct _GMainLoop; // NOLINT(bugprone-reserved-identifier): GLib's struct tag

namespace lumora {

// TvDeviceThread on GUPnP: a thread of its own whose GLib main context is its thread-default one,
// so every socket, timer and libsoup source lives there, and the MediaServerDevice it makes
// from each start. It builds a ContentTree from each library (completed from the disk: times,
// SubRip files beside the videos) and keeps answering from the previous one meanwhile.
class GupnpDeviceThread : public TvDeviceThread {
public:
    GupnpDeviceThread();
    ~GupnpDeviceThread() override;
    GupnpDeviceThread(const GupnpDeviceThread&) = delete;
    GupnpDeviceThread& operator=(const GupnpDeviceThread&) = delete;

    void start(Start start, Started started) override;
    void withdraw() override;
    void setLibrary(TvLibrary library) override;
    void stop() override;

private:
    struct Worker;
    void _post(std::function<void(Worker&)> work);

    _GMainContext* _context = nullptr;
    _GMainLoop* _loop = nullptr;
    std::unique_ptr<Worker> _worker;
    std::unique_ptr<std::thread> _thread;
};

} // namespace lumora
