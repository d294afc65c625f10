#include "services/media_server/tv_media_server.hpp"

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <glib.h>

#include "services/device_info/device_info_service.hpp"
#include "services/media_server/device/content_tree.hpp"
#include "services/media_server/device_identity.hpp"
#include "services/media_server/device/media_server_device.hpp"
#include "utils/logger.hpp"
#include "utils/open_file_limit.hpp"

namespace lumora {

namespace {

// After byebye the device stays a moment, so GSSDP's queued byebye packets leave and answers
// under way end, before its sockets close.
constexpr guint kLeaveMilliseconds = 400;

std::int64_t milliseconds(const struct timespec& time)
{
    return std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

bool isSubtitleFor(const std::string& name, const std::string& base, std::string& language)
{
    if (name.size() < base.size() + 4 || name.compare(0, base.size(), base) != 0) return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (extension != ".srt") return false;
    const std::string middle = name.substr(base.size(), name.size() - base.size() - 4);
    if (middle.empty()) {
        language.clear();
        return true;
    }
    if (middle.front() != '.' || middle.size() < 2 || middle.find('.', 1) != std::string::npos) return false;
    language = middle.substr(1);
    return true;
}

// What the library did not say and the disk does: times, and SubRip files beside each video.
// Each folder is listed once, however many videos it holds.
void complete(TvLibrary& library)
{
    std::unordered_map<std::string, std::vector<std::string>> folderNames;
    for (auto& video : library.videos) {
        if (video.modified == 0) {
            struct stat status {};
            if (::stat(video.absolutePath.c_str(), &status) == 0) {
                video.modified = milliseconds(status.st_mtim);
                video.added = std::max(video.modified, milliseconds(status.st_ctim));
            }
        }
        // The files beside it come first, before its own tracks, unless the library named them.
        if (std::any_of(video.subtitles.begin(), video.subtitles.end(),
                        [](const TvLibrary::Subtitle& subtitle) { return subtitle.track < 0; }))
            continue;
        const std::size_t slash = video.absolutePath.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string folder = video.absolutePath.substr(0, slash);
        auto found = folderNames.find(folder);
        if (found == folderNames.end()) {
            std::vector<std::string> names;
            const QDir dir(QString::fromStdString(folder));
            for (const QString& name :
                 dir.entryList({QStringLiteral("*.srt"), QStringLiteral("*.SRT"), QStringLiteral("*.Srt")},
                               QDir::Files | QDir::Readable, QDir::Name))
                names.push_back(QFile::encodeName(name).toStdString());
            found = folderNames.emplace(folder, std::move(names)).first;
        }
        const std::string name = video.absolutePath.substr(slash + 1);
        const std::size_t dot = name.rfind('.');
        const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
        std::string language;
        std::vector<TvLibrary::Subtitle> beside;
        for (const std::string& candidate : found->second)
            if (isSubtitleFor(candidate, base, language)) {
                std::string file = folder;
                file += '/';
                file += candidate;
                beside.push_back({.file = std::move(file), .language = language});
            }
        video.subtitles.insert(video.subtitles.begin(), beside.begin(), beside.end());
    }
}

} // namespace

struct TvMediaServer::Worker {
    std::unique_ptr<MediaServerDevice> device;
    std::vector<std::unique_ptr<MediaServerDevice>> leaving;
    std::shared_ptr<const ContentTree> tree;
    std::optional<QTemporaryDir> folder;
    // SystemUpdateID starts from the clock, so after a restart it is never below what a TV saw.
    std::uint32_t firstUpdateId = std::uint32_t(std::time(nullptr));

    void withdraw()
    {
        if (!device) return;
        device->withdraw();
        leaving.push_back(std::move(device));
        auto* source = g_timeout_source_new(kLeaveMilliseconds);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Worker*>(data);
                if (!self->leaving.empty()) self->leaving.erase(self->leaving.begin());
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, g_main_context_get_thread_default());
        g_source_unref(source);
    }
};

TvMediaServer::TvMediaServer(std::function<std::string()> stateFolder, bool enabled)
    : _stateFolder(std::move(stateFolder)), _enabled(enabled), _worker(std::make_unique<Worker>())
{
    _status.reason = enabled ? "not serving" : "turned off";
    if (!enabled) return;
    _context = g_main_context_new();
    _loop = g_main_loop_new(_context, FALSE);
    _worker->tree = std::make_shared<const ContentTree>(TvLibrary{}, nullptr, _worker->firstUpdateId);
    _thread = std::make_unique<std::thread>([context = _context, loop = _loop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

TvMediaServer::~TvMediaServer()
{
    stopNow();
    if (_loop) g_main_loop_unref(_loop);
    if (_context) g_main_context_unref(_context);
}

void TvMediaServer::stopNow()
{
    if (!_thread) return;
    struct Ending {
        Worker* worker;
        GMainLoop* loop;
    };
    _post([loop = _loop](Worker& worker) {
        worker.withdraw();
        // GUPnP's objects end in the thread that made them, once the byebye packets have left.
        auto* source = g_timeout_source_new(kLeaveMilliseconds + 50);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* ending = static_cast<Ending*>(data);
                ending->worker->leaving.clear();
                ending->worker->tree.reset();
                g_main_loop_quit(ending->loop);
                return G_SOURCE_REMOVE;
            },
            new Ending{&worker, loop}, [](gpointer data) { delete static_cast<Ending*>(data); });
        g_source_attach(source, g_main_context_get_thread_default());
        g_source_unref(source);
    });
    _thread->join();
    _thread.reset();
    if (_serving) logger.i("TV media server: stopped");
    _serving.reset();
    ++_generation;
}

void TvMediaServer::_post(std::function<void(Worker&)> work)
{
    struct Call {
        std::function<void(Worker&)> work;
        Worker* worker;
    };
    g_main_context_invoke_full(
        _context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            call->work(*call->worker);
            return G_SOURCE_REMOVE;
        },
        new Call{std::move(work), _worker.get()}, [](gpointer data) { delete static_cast<Call*>(data); });
}

void TvMediaServer::follow(bool serving, std::optional<QHostAddress> address)
{
    if (!_enabled || !_thread) return;
    const std::optional<QHostAddress> wanted = serving && address ? address : std::nullopt;
    if (wanted == _serving) return;
    _serving = wanted;
    ++_generation;
    if (!wanted) {
        _post([](Worker& worker) { worker.withdraw(); });
        _setStatus({.visibility = Visibility::off, .reason = "not serving"});
        logger.i("TV media server: stopped");
        return;
    }
    _setStatus({.visibility = Visibility::starting});
    _starting.remove_if([](const QCoro::Task<void>& task) { return task.isReady(); });
    auto task = _start(*wanted);
    if (!task.isReady()) _starting.push_back(std::move(task));
}

QCoro::Task<void> TvMediaServer::_start(QHostAddress address)
{
    const std::uint64_t generation = _generation;
    const std::weak_ptr<const bool> alive = _alive;
    const DeviceInfoService deviceInfo;
    const std::optional<DeviceInfoModel> info = co_await deviceInfo.getInfo();
    if (alive.expired() || generation != _generation || !_thread) co_return;
    const std::string name = DeviceIdentity::friendlyName(info ? info->computerName() : std::string("No Device"));
    _attempt(generation, name, address, kFirstRetry);
}

void TvMediaServer::_attempt(std::uint64_t generation, const std::string& name, const QHostAddress& address,
                             std::chrono::milliseconds nextRetry)
{
    std::string udn;
    try {
        udn = DeviceIdentity::udn(_stateFolder());
    } catch (const std::exception& error) {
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
            QMetaObject::invokeMethod(
                receiver, [this, file, track, client, done] { _convertSubtitle(file, track, client, done); },
                Qt::QueuedConnection);
        };
    _post([this, receiver, generation, name, udn, address, nextRetry, convert](Worker& worker) {
        worker.withdraw();
        Status status{.visibility = Visibility::visible, .friendlyName = name};
        bool outOfDescriptors = false;
        try {
            if (!worker.folder) worker.folder.emplace();
            if (!worker.folder->isValid()) {
                worker.folder.reset();
                throw std::runtime_error("cannot make a private temporary folder");
            }
            worker.device = std::make_unique<MediaServerDevice>(
                MediaServerDevice::Settings{.address = address.toString().toStdString(),
                                            .friendlyName = name,
                                            .udn = udn,
                                            .descriptionFolder = worker.folder->path().toStdString(),
                                            .convertSubtitle = convert},
                worker.tree);
            status.url = worker.device->location();
        } catch (const MediaServerDevice::OutOfDescriptors& error) {
            status = {.visibility = Visibility::failed, .friendlyName = name, .reason = error.what()};
            outOfDescriptors = true;
        } catch (const std::exception& error) {
            status = {.visibility = Visibility::failed, .friendlyName = name, .reason = error.what()};
        }
        // A failure for want of descriptors may show only as a file that could not be written.
        outOfDescriptors = outOfDescriptors || (status.visibility == Visibility::failed && descriptorsRanOut());
        QMetaObject::invokeMethod(
            receiver,
            [this, generation, status, outOfDescriptors, address, nextRetry] {
                if (generation != _generation) return;
                if (status.visibility != Visibility::visible) {
                    _failed(generation, status.friendlyName, address, status.reason, outOfDescriptors, nextRetry);
                    return;
                }
                logger.i("TV media server: \"" + status.friendlyName + "\" at " + status.url);
                _setStatus(status);
            },
            Qt::QueuedConnection);
    });
}

void TvMediaServer::_failed(std::uint64_t generation, const std::string& name, const QHostAddress& address,
                            const std::string& reason, bool outOfDescriptors, std::chrono::milliseconds nextRetry)
{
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
        if (generation != _generation || !_thread) return;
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
    if (!_thread) return;
    _post([library = std::move(library)](Worker& worker) mutable {
        complete(library);
        worker.tree = std::make_shared<const ContentTree>(library, worker.tree.get(), worker.firstUpdateId);
        if (worker.device) worker.device->setTree(worker.tree);
    });
}

void TvMediaServer::setSubtitleConversion(TvSubtitleConversion convert)
{
    _convertSubtitle = std::move(convert);
}

void TvMediaServer::_setStatus(Status status)
{
    if (status == _status) return;
    _status = std::move(status);
    // A copy: a listener may unlisten.
    const auto listeners = _listeners;
    for (const auto& [handle, listener] : listeners) listener(_status);
}

int TvMediaServer::listen(Listener listener)
{
    _listeners.emplace(_nextHandle, std::move(listener));
    return _nextHandle++;
}

void TvMediaServer::unlisten(int handle)
{
    _listeners.erase(handle);
}

} // namespace lumora
