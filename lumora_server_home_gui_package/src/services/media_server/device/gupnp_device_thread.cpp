/*
 * Runs the media server device on a thread of its own. Each public call only posts a closure
 * through _post into that thread's GLib context. The Worker there holds the device, devices still
 * leaving, the shared ContentTree and the description folder. start replaces any running device
 * with a new one over the current tree and reports through its callback. setLibrary completes a
 * library from the disk, builds the next tree and hands it to the device. stop posts a last
 * withdrawal, lets timers release the devices and quit the loop, then joins.
 */
#include "services/media_server/device/gupnp_device_thread.hpp"

#include <algorithm>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>

#include <glib.h>

#include "services/media_server/device/content_tree.hpp"
#include "services/media_server/device/media_server_device.hpp"
#include "utils/open_file_limit.hpp"

namespace lumora {

namespace {

// After byebye the device stays a moment, so GSSDP's queued byebye packets leave and answers
// under way end, before its sockets close.
constexpr guint kLeaveMilliseconds = 400;

// Whole milliseconds, truncating the nanoseconds: 5 s and 999999999 ns give 5999.
std::int64_t milliseconds(const struct timespec& time)
{
    return std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// True when name is base, an optional ".language" and ".srt" in any letter case; language receives
// the part between them without its dot, or empty. With base "Film": "Film.srt" gives "",
// "Film.en.SRT" gives "en", "Film.en.forced.srt" and "Film2.srt" are rejected.
bool isSubtitleFor(const std::string& name, const std::string& base, std::string& language)
{
    // The size test also keeps the substr calls below in range.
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
    // A middle of "." alone is rejected by the length test, so "Film..srt" does not match.
    if (middle.front() != '.' || middle.size() < 2 || middle.find('.', 1) != std::string::npos) return false;
    language = middle.substr(1);
    return true;
}

// What the library did not say and the disk does: times, and SubRip files beside each video.
// Each folder is listed once, however many videos it holds.
void complete(TvLibrary& library)
{
    // Folder path to the SubRip names in it, filled the first time a video in that folder needs
    // them.
    std::unordered_map<std::string, std::vector<std::string>> folderNames;
    for (auto& video : library.videos) {
        // Only videos without a time are looked up; if stat fails, modified and added stay 0.
        if (video.modified == 0) {
            struct stat status {};
            if (::stat(video.absolutePath.c_str(), &status) == 0) {
                video.modified = milliseconds(status.st_mtim);
                // Added is the later of the modification and status change times.
                video.added = std::max(video.modified, milliseconds(status.st_ctim));
            }
        }
        // The files beside it come first, before its own tracks, unless the library named them.
        if (std::any_of(video.subtitles.begin(), video.subtitles.end(),
                        [](const TvLibrary::Subtitle& subtitle) { return subtitle.track < 0; }))
            continue;
        const std::size_t slash = video.absolutePath.rfind('/');
        // A path without a slash has no folder to list.
        if (slash == std::string::npos) continue;
        const std::string folder = video.absolutePath.substr(0, slash);
        auto found = folderNames.find(folder);
        if (found == folderNames.end()) {
            std::vector<std::string> names;
            const QDir dir(QString::fromStdString(folder));
            // Names come sorted by name, so files beside a video keep that order. isSubtitleFor
            // repeats the extension test itself, whatever these patterns match.
            for (const QString& name :
                 dir.entryList({QStringLiteral("*.srt"), QStringLiteral("*.SRT"), QStringLiteral("*.Srt")},
                               QDir::Files | QDir::Readable, QDir::Name))
                names.push_back(QFile::encodeName(name).toStdString());
            // encodeName gives the file system's bytes for each name, so joined paths match
            // absolutePath byte for byte.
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
        // Inserting at the front makes index 0, the one _serveVideo names in CaptionInfo.sec, a
        // file beside the video whenever there is one.
        video.subtitles.insert(video.subtitles.begin(), beside.begin(), beside.end());
    }
}

} // namespace

// State used only inside closures and timers that run on the device thread.
struct GupnpDeviceThread::Worker {
    std::unique_ptr<MediaServerDevice> device;
    // Withdrawn devices, kept alive until their byebye delay has passed.
    std::vector<std::unique_ptr<MediaServerDevice>> leaving;
    std::shared_ptr<const ContentTree> tree;
    // Made on the first start and reused by later ones, so every device writes its description
    // files into the same folder.
    std::optional<QTemporaryDir> folder;
    // SystemUpdateID starts from the clock, so after a restart it is never below what a TV saw.
    std::uint32_t firstUpdateId = std::uint32_t(std::time(nullptr));

    // Sends the device's departure, then moves it into leaving and arms a 400 ms timer that
    // destroys the oldest leaving device. Each call adds one device and one timer of the same
    // delay, so they are released in the order they left. The timer is attached to the
    // thread-default context, so this must run on the device thread.
    void withdraw()
    {
        if (!device) return;
        device->withdraw();
        leaving.push_back(std::move(device));
        auto* source = g_timeout_source_new(kLeaveMilliseconds);
        // The Worker is passed without a destroy notify. stop joins the thread before _worker can
        // be destroyed, so timers that fire run while it exists.
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Worker*>(data);
                // stop may already have emptied the list, so the timer tolerates an empty one.
                if (!self->leaving.empty()) self->leaving.erase(self->leaving.begin());
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, g_main_context_get_thread_default());
        g_source_unref(source);
    }
};

GupnpDeviceThread::GupnpDeviceThread() : _worker(std::make_unique<Worker>())
{
    // The context is pushed as thread-default only inside the new thread, not on the caller's.
    _context = g_main_context_new();
    _loop = g_main_loop_new(_context, FALSE);
    // An empty tree from the start, so a device started before any library is set answers with
    // empty containers.
    _worker->tree = std::make_shared<const ContentTree>(TvLibrary{}, nullptr, _worker->firstUpdateId);
    _thread = std::make_unique<std::thread>([context = _context, loop = _loop] {
        // Pushing makes the sockets, timers and libsoup sources created on this thread attach to
        // this context.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

GupnpDeviceThread::~GupnpDeviceThread()
{
    // stop has returned only after the loop quit and the thread joined, so the loop and context
    // are unreferenced while nothing runs them.
    stop();
    g_main_loop_unref(_loop);
    g_main_context_unref(_context);
}

// Withdraws the device. About 450 ms later it releases the leaving devices and the tree on the
// device thread and quits the loop, and the join waits for that. Because _thread is reset, later
// calls to start, withdraw, setLibrary and stop do nothing.
void GupnpDeviceThread::stop()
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
}

// Hands work to the context's thread through g_main_context_invoke_full. The Call holding the
// closure is deleted by the destroy notify after it runs.
void GupnpDeviceThread::_post(std::function<void(Worker&)> work)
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

// On the device thread, withdraws any previous device, makes the private folder once and builds a
// device over the current tree. started then receives the device's location, or the failure text
// and whether descriptors ran out.
void GupnpDeviceThread::start(Start start, Started started)
{
    if (!_thread) return;
    _post([start = std::move(start), started = std::move(started)](Worker& worker) {
        worker.withdraw();
        Outcome outcome;
        try {
            if (!worker.folder) worker.folder.emplace();
            // A folder that could not be made is dropped, so the next start tries again.
            if (!worker.folder->isValid()) {
                worker.folder.reset();
                throw std::runtime_error("cannot make a private temporary folder");
            }
            worker.device = std::make_unique<MediaServerDevice>(
                MediaServerDevice::Settings{.address = start.address,
                                            .friendlyName = start.friendlyName,
                                            .udn = start.udn,
                                            .descriptionFolder = worker.folder->path().toStdString(),
                                            .convertSubtitle = start.convertSubtitle},
                worker.tree);
            outcome.url = worker.device->location();
        } catch (const MediaServerDevice::OutOfDescriptors& error) {
            // Caught before std::exception, so this case is marked without asking
            // descriptorsRanOut.
            outcome.failure = error.what();
            outcome.outOfDescriptors = true;
        } catch (const std::exception& error) {
            outcome.failure = error.what();
            // Running out may show only as a file that could not be written.
            outcome.outOfDescriptors = descriptorsRanOut();
        }
        started(std::move(outcome));
    });
}

void GupnpDeviceThread::withdraw()
{
    if (_thread) _post([](Worker& worker) { worker.withdraw(); });
}

// The library is moved into the closure, so listing folders and calling stat happen on the device
// thread, not the caller's.
void GupnpDeviceThread::setLibrary(TvLibrary library)
{
    if (!_thread) return;
    _post([library = std::move(library)](Worker& worker) mutable {
        complete(library);
        // The previous tree is passed to the new one, and setTree then reads the new tree's
        // changedContainers for its notification.
        worker.tree = std::make_shared<const ContentTree>(library, worker.tree.get(), worker.firstUpdateId);
        // The device keeps its own shared pointer, so a tree replaced here lives on while the
        // device still holds it.
        if (worker.device) worker.device->setTree(worker.tree);
    });
}

} // namespace lumora
