/*
 * Turns the controller's serving state into starts and withdrawals of the device thread; the
 * module is loaded at the first start, and the library is held until then. Every change of serving
 * bumps _generation. Coroutines, retry timers and device reports carry the value they began with
 * and drop their work when it no longer matches, so a stale start never reports over a newer one.
 * The device thread's reports are posted to the event loop through _receiver. Listeners hear only
 * of statuses that differ from the last.
 */
#include "services/media_server/tv_media_server.hpp"

#include <algorithm>

#include <QTimer>

#include "services/device_info/device_info_service.hpp"
#include "services/media_server/device_identity.hpp"
#include "services/media_server/tv_device_module.hpp"
#include "services/media_server/tv_device_thread.hpp"
#include "utils/logger.hpp"
#include "utils/open_file_limit.hpp"

namespace lumora {

TvMediaServer::TvMediaServer(std::function<std::string()> stateFolder, bool enabled, std::string modulePath)
    : _stateFolder(std::move(stateFolder)), _enabled(enabled), _modulePath(std::move(modulePath))
{
    _status.reason = enabled ? "not serving" : "turned off";
}

TvMediaServer::~TvMediaServer()
{
    stopNow();
}

void TvMediaServer::stopNow()
{
    // The destructor calls this again after an explicit stop; the flag makes that second call do
    // nothing.
    if (_ended) return;
    _ended = true;
    if (_device) _device->stop();
    if (_serving) logger.i("TV media server: stopped");
    _serving.reset();
    // Bumping the generation makes pending starts, retries and device reports drop themselves.
    ++_generation;
}

void TvMediaServer::_load()
{
    if (_device) return;
    _device = TvDeviceModule::load(_modulePath.empty() ? TvDeviceModule::installedPath() : _modulePath);
    if (_library) {
        _device->setLibrary(std::move(*_library));
        _library.reset();
    }
}

void TvMediaServer::follow(bool serving, std::optional<QHostAddress> address)
{
    if (!_enabled || _ended) return;
    // Serving without an address, or an address without serving, both count as off; the same
    // wanted address again restarts nothing.
    const std::optional<QHostAddress> wanted = serving && address ? address : std::nullopt;
    if (wanted == _serving) return;
    _serving = wanted;
    ++_generation;
    if (!wanted) {
        if (_device) _device->withdraw();
        _setStatus({.visibility = Visibility::off, .reason = "not serving"});
        logger.i("TV media server: stopped");
        return;
    }
    _setStatus({.visibility = Visibility::starting});
    // Finished starts are dropped here, and an unfinished one is kept in the list until it
    // completes.
    _starting.remove_if([](const QCoro::Task<void>& task) { return task.isReady(); });
    auto task = _start(*wanted);
    if (!task.isReady()) _starting.push_back(std::move(task));
}

QCoro::Task<void> TvMediaServer::_start(QHostAddress address)
{
    const std::uint64_t generation = _generation;
    // _alive is shared only through weak references, so once the server is destroyed this one
    // expires and the resumed coroutine leaves `this` alone.
    const std::weak_ptr<const bool> alive = _alive;
    const DeviceInfoService deviceInfo;
    const std::optional<DeviceInfoModel> info = co_await deviceInfo.getInfo();
    // The computer-name lookup suspends, and serving may have changed or stopped while it ran.
    if (alive.expired() || generation != _generation || _ended) co_return;
    const std::string name = DeviceIdentity::friendlyName(info ? info->computerName() : std::string("No Device"));
    _attempt(generation, name, address, kFirstRetry);
}

void TvMediaServer::_attempt(std::uint64_t generation, const std::string& name, const QHostAddress& address,
                             std::chrono::milliseconds nextRetry)
{
    std::string udn;
    try {
        // Loaded at the first start, so a program that never serves TVs never maps GUPnP.
        _load();
        udn = DeviceIdentity::udn(_stateFolder());
    } catch (const std::exception& error) {
        // A failed load or identity is also checked against the descriptor count, since running
        // out of descriptors can show up as a failed open or dlopen.
        _failed(generation, name, address, error.what(), descriptorsRanOut(), nextRetry);
        return;
    }
    QObject* receiver = _receiver.get();
    // Asked from the server's thread, converted on the event loop; a conversion asked for while
    // the server goes is answered by nobody, and its client's message ends with the server.
    TvSubtitleConversion convert;
    if (_convertSubtitle)
        convert = [this, receiver](const std::string& file, int track, const std::string& client,
                                   std::function<void(TvSubtitleAnswer)> done) {
            // The queued call has `receiver`, a member, as its context, so it is dropped rather
            // than run once the server is gone.
            QMetaObject::invokeMethod(
                receiver, [this, file, track, client, done] { _convertSubtitle(file, track, client, done); },
                Qt::QueuedConnection);
        };
    _device->start(
        {.address = address.toString().toStdString(), .friendlyName = name, .udn = udn, .convertSubtitle = convert},
        [this, receiver, generation, name, address, nextRetry](TvDeviceThread::Outcome outcome) {
            QMetaObject::invokeMethod(
                receiver,
                [this, generation, name, address, nextRetry, outcome] {
                    // A report from a start that a newer serving change replaced is ignored.
                    if (generation != _generation) return;
                    if (outcome.url.empty()) {
                        _failed(generation, name, address, outcome.failure,
                                outcome.outOfDescriptors || descriptorsRanOut(), nextRetry);
                        return;
                    }
                    logger.i("TV media server: \"" + name + "\" at " + outcome.url);
                    _setStatus({.visibility = Visibility::visible, .friendlyName = name, .url = outcome.url});
                },
                Qt::QueuedConnection);
        });
}

void TvMediaServer::_failed(std::uint64_t generation, const std::string& name, const QHostAddress& address,
                            const std::string& reason, bool outOfDescriptors, std::chrono::milliseconds nextRetry)
{
    // Any failure not caused by descriptors is final until serving changes.
    if (!outOfDescriptors) {
        logger.e("TV media server: cannot start: " + reason);
        _setStatus({.visibility = Visibility::failed, .friendlyName = name, .reason = reason});
        return;
    }
    // Told once per start, not at every try.
    if (_status.visibility != Visibility::starting || _status.reason.empty())
        logger.w("TV media server: cannot start while no more files can be opened (" + reason
                 + "); it starts once they can.");
    _setStatus({.visibility = Visibility::starting, .friendlyName = name, .reason = reason});
    _retry(generation, name, address, nextRetry);
}

void TvMediaServer::_retry(std::uint64_t generation, const std::string& name, const QHostAddress& address,
                           std::chrono::milliseconds delay)
{
    QTimer::singleShot(delay, _receiver.get(), [this, generation, name, address, delay] {
        if (generation != _generation || _ended) return;
        // Waits go 250, 500, 1000, 2000, 4000, 4000 ms, because each retry doubles the last delay
        // and caps it at kLongestRetry.
        const std::chrono::milliseconds next = std::min(delay * 2, kLongestRetry);
        // Tried again only once a descriptor is free, so nothing is made only to fail.
        if (descriptorsRanOut()) {
            _retry(generation, name, address, next);
            return;
        }
        _attempt(generation, name, address, next);
    });
}

void TvMediaServer::setLibrary(TvLibrary library)
{
    if (!_enabled || _ended) return;
    // Before the module is loaded, only the latest library is held, and _load hands it over; an
    // earlier snapshot is simply replaced.
    if (_device)
        _device->setLibrary(std::move(library));
    else
        _library = std::move(library);
}

void TvMediaServer::setSubtitleConversion(TvSubtitleConversion convert)
{
    _convertSubtitle = std::move(convert);
}

void TvMediaServer::_setStatus(Status status)
{
    // An equal status notifies nobody, so retries with the same reason do not wake listeners.
    if (status == _status) return;
    _status = std::move(status);
    // A copy: a listener may unlisten.
    const auto listeners = _listeners;
    for (const auto& [handle, listener] : listeners) listener(_status);
}

int TvMediaServer::listen(Listener listener)
{
    _listeners.emplace(_nextHandle, std::move(listener));
    // Handles count up from 0, and this code never hands one out twice.
    return _nextHandle++;
}

void TvMediaServer::unlisten(int handle)
{
    _listeners.erase(handle);
}

} // namespace lumora
