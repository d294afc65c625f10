// The folder watcher on real folders: with inotify, and on the scanning path it takes when the
// system refuses inotify (through failing kernel calls, and for real through the open-file limit).

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/file_service/folder_watcher.hpp"

using namespace lumora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& content = "video")
{
    std::ofstream(path, std::ios::binary) << content;
}

// The lowest free descriptor: an open-file limit at this number refuses every new descriptor.
int lowestFreeDescriptor()
{
    // open always takes the lowest unused number, so closing the descriptor straight away frees
    // that same number again before it is returned.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe);
    return probe;
}

// One way of building the watcher; the test suites run once per mode, and inotify says which
// watching path the watcher is expected to take.
struct Mode {
    const char* name;
    bool inotify;
    // The refusal as the log gives it.
    const char* reason;
    // Makes the watcher; the refusing modes make inotify fail in their own way.
    std::function<std::unique_ptr<FolderWatcher>(const std::string&, FolderWatcher::Callbacks, FolderWatcher::Settings)>
        make;
};

// Passes the settings on unchanged, so the watcher uses the kernel calls the settings hold: the
// system's own unless a mode replaced them first.
std::unique_ptr<FolderWatcher> plain(const std::string& folder, FolderWatcher::Callbacks callbacks,
                                     FolderWatcher::Settings settings)
{
    return std::make_unique<FolderWatcher>(folder, std::move(callbacks), std::move(settings));
}

// The first mode lets inotify work, so its reason is never looked for. The other three refuse it:
// two by replacing one kernel call, and one through the real open-file limit.
const Mode kModes[] = {
    {"inotify", true, "", plain},
    {"instances used up (inotify_init1 EMFILE)", false, "inotify_init1: Too many open files",
     [](const std::string& folder, FolderWatcher::Callbacks callbacks, FolderWatcher::Settings settings) {
         // Nothing is created; the call only reports failure with EMFILE, whose message is the
         // text the reason expects.
         settings.kernel.init = [](int) {
             errno = EMFILE;
             return -1;
         };
         return plain(folder, std::move(callbacks), std::move(settings));
     }},
    {"watches used up (inotify_add_watch ENOSPC)", false, "inotify_add_watch: No space left on device",
     [](const std::string& folder, FolderWatcher::Callbacks callbacks, FolderWatcher::Settings settings) {
         // Only adding a watch fails, with ENOSPC on every call, so inotify_init1 itself still
         // succeeds before the refusal.
         settings.kernel.addWatch = [](int, const char*, std::uint32_t) {
             errno = ENOSPC;
             return -1;
         };
         return plain(folder, std::move(callbacks), std::move(settings));
     }},
    {"open-file limit reached (real EMFILE)", false, "inotify_init1: Too many open files",
     [](const std::string& folder, FolderWatcher::Callbacks callbacks, FolderWatcher::Settings settings) {
         // The system's own call, refused by the process's open-file limit; the limit comes back
         // at once, as descriptors freed elsewhere would, and the folder can still be read.
         settings.kernel.init = [](int flags) {
             // The current limits are kept so they can be put back right after the one refused
             // call.
             rlimit saved{};
             ::getrlimit(RLIMIT_NOFILE, &saved);
             rlimit lowered = saved;
             // Only the soft limit is lowered. With it at the lowest free number, the descriptor
             // inotify_init1 would need is at or above the limit.
             lowered.rlim_cur = rlim_t(lowestFreeDescriptor());
             ::setrlimit(RLIMIT_NOFILE, &lowered);
             const int fd = FolderWatcher::Kernel::system().init(flags);
             // setrlimit may change errno, so the refusal's code is kept and restored after the
             // limit comes back, for the watcher to read and log.
             const int error = errno;
             ::setrlimit(RLIMIT_NOFILE, &saved);
             errno = error;
             return fd;
         };
         return plain(folder, std::move(callbacks), std::move(settings));
     }},
};

// Each test gets a fresh temporary folder holding one video, and a watcher built by the mode.
// Standard output is captured only while the watcher is made, so log holds what construction
// printed.
class FolderWatcherTest : public testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        // The folder exists before the watcher starts; a folder missing at the start is handled
        // differently, as the last test shows.
        fs::create_directory(folder);
        write(folder / "first.mp4");
        // The refusal test looks for exactly "500 ms" in the log, so this value and that text go
        // together.
        settings.pollEvery = 500ms;
        testing::internal::CaptureStdout();
        watcher = GetParam().make(
            folder.string(),
            {.changed = [this] { ++changes; }, .availability = [this](bool there) { availability.push_back(there); }},
            settings);
        log = testing::internal::GetCapturedStdout();
    }

    // Waits for a report after a change, then for the entry to be offered.
    bool reported(int before, const std::string& name, std::chrono::milliseconds within)
    {
        // Both conditions must hold: at least one change was reported since before, and the named
        // entry is no longer held back as being written.
        return lumora_test::waitUntil([&] { return changes > before && !watcher->isBeingWritten(name); }, within);
    }

    // With inotify a change is seen at once; scanning sees it at the next scans.
    std::chrono::milliseconds within() const { return GetParam().inotify ? 2s : 4 * settings.pollEvery + 2s; }

    // Declared before folder because members are made in declaration order, and folder is built
    // from this directory's path.
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "videos";
    FolderWatcher::Settings settings;
    std::unique_ptr<FolderWatcher> watcher;
    std::string log;
    int changes = 0;
    std::vector<bool> availability;
};

} // namespace

// Every way of refusing leads to the same scanning path; the behaviour below is shown on one.
class FolderWatcherRefusal : public FolderWatcherTest {};

TEST_P(FolderWatcherRefusal, TakesTheWatchingPathItIsAllowedAndSaysSoOnce)
{
    EXPECT_EQ(watcher->usesInotify(), GetParam().inotify);
    EXPECT_TRUE(watcher->available());
    // The line is looked for with the folder's full path, which differs on each run.
    const std::string line = "The video folder " + folder.string() + " cannot be watched for changes";
    const auto at = log.find(line);
    if (GetParam().inotify) {
        EXPECT_EQ(at, std::string::npos) << log;
    } else {
        ASSERT_NE(at, std::string::npos) << log;
        // Searching again from just past the first match finds any second copy, so this proves the
        // line was logged once.
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "once";
        // The reason must appear in parentheses followed by ": ", as the watcher prints it.
        EXPECT_NE(log.find(std::string("(") + GetParam().reason + "): "), std::string::npos) << log;
        EXPECT_NE(log.find("it is scanned every 500 ms instead."), std::string::npos) << log;
    }
}

TEST_P(FolderWatcherTest, AddedRemovedAndRenamedEntriesAreReportedAndReadingIsNot)
{
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* name;
    };
    // The steps run in order and depend on each other: the rename needs the file the first step
    // added, and the removal takes the file SetUp wrote.
    const Step steps[] = {
        {"file added", [&] { write(folder / "added.mkv", "some bytes"); }, "added.mkv"},
        {"file renamed", [&] { fs::rename(folder / "added.mkv", folder / "renamed.mkv"); }, "renamed.mkv"},
        {"file removed", [&] { fs::remove(folder / "first.mp4"); }, "first.mp4"},
        {"folder added", [&] { fs::create_directory(folder / "clips.mov"); }, "clips.mov"},
        {"file moved in",
         [&] {
             // The file is written outside the watched folder first, so it arrives only by the
             // rename, as a move and not as a file being created and written.
             write(fs::path(dir.path().toStdString()) / "outside.avi");
             fs::rename(fs::path(dir.path().toStdString()) / "outside.avi", folder / "outside.avi");
         },
         "outside.avi"},
    };
    for (const auto& step : steps) {
        const int before = changes;
        step.act();
        EXPECT_TRUE(reported(before, step.name, within())) << step.what;
        // The changes are taken after every step, so that at the end what remains comes only from
        // the reading done below.
        const auto taken = watcher->takeChanges();
        EXPECT_TRUE(taken.everything || taken.names.contains(step.name)) << step.what;
    }

    // Reading the folder and its files (as listing and serving do) changes nothing.
    lumora_test::spin(GetParam().inotify ? settings.quiet + 300ms : 3 * settings.pollEvery);
    // The spin before this lets reports still pending from the steps arrive, so settled is the
    // count once everything has quietened.
    const int settled = changes;
    watcher->takeChanges();
    // Opening and reading a byte is the kind of access inotify still reports as an event; it must
    // not count as a change.
    std::ifstream(folder / "renamed.mkv").get();
    fs::directory_iterator listing(folder);
    // With inotify, the wait outlasts the longest delay before a report; when scanning, it spans
    // three scans, 1.5 s at 500 ms.
    lumora_test::spin(GetParam().inotify ? settings.longest + 300ms : 3 * settings.pollEvery);
    EXPECT_EQ(changes, settled);
    const auto taken = watcher->takeChanges();
    EXPECT_FALSE(taken.everything);
    EXPECT_TRUE(taken.names.empty());
    EXPECT_TRUE(availability.empty());
}

TEST_P(FolderWatcherTest, AFileIsBeingWrittenUntilItsWriterIsDone)
{
    // A download: one open file appended to every 200 ms for 3 s, then closed.
    QProcess writer;
    // The shell keeps one descriptor open on the file and writes 10 bytes 15 times with 0.2 s
    // between writes, about 3 s in all. "writer" becomes $0 and the path becomes $1.
    writer.start("/bin/sh", {"-c",
                             "exec 3>\"$1\"; i=0; while [ $i -lt 15 ]; do printf 0123456789 >&3; sleep 0.2; "
                             "i=$((i+1)); done",
                             "writer", QString::fromStdString((folder / "download.mp4").string())});
    ASSERT_TRUE(writer.waitForStarted());
    // The watcher cannot be asked about the file until the shell has created it.
    ASSERT_TRUE(lumora_test::waitUntil([&] { return fs::exists(folder / "download.mp4"); }));
    // Scanning notices a write at its next scan only.
    if (!GetParam().inotify) lumora_test::spin(settings.pollEvery + 100ms);
    int offeredWhileWriting = 0;
    QTimer probe;
    // Every 20 ms, while the writer still runs, offering the file counts as a failure; once it has
    // stopped, probes no longer count.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (writer.state() != QProcess::NotRunning && !watcher->isBeingWritten("download.mp4")) ++offeredWhileWriting;
    });
    probe.start(20);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return writer.state() == QProcess::NotRunning; }, 20s));
    probe.stop();
    EXPECT_EQ(writer.exitCode(), 0);
    EXPECT_EQ(offeredWhileWriting, 0);
    // The count is taken only after the writer is done, so the report awaited is the one that
    // offers the finished file.
    const int before = changes;
    EXPECT_TRUE(reported(before, "download.mp4", within())) << "offered once done";
    // 15 writes of 10 bytes make 150 bytes, so every write reached the file.
    EXPECT_EQ(fs::file_size(folder / "download.mp4"), 150u);
}

TEST_P(FolderWatcherTest, ABurstOfFilesIsReportedAFewTimesNotOncePerFile)
{
    // 500 files in batches of 50 every 100 ms, about one second in all.
    int written = 0;
    QTimer batches;
    QObject::connect(&batches, &QTimer::timeout, [&] {
        // written carries on from the last batch, so each tick adds the next 50 names and 10 ticks
        // give burst-0 to burst-499.
        for (int i = 0; i < 50; ++i, ++written) write(folder / ("burst-" + std::to_string(written) + ".mp4"));
        if (written == 500) batches.stop();
    });
    const int before = changes;
    const auto started = FolderWatcher::Clock::now();
    batches.start(100);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return written == 500; }, 20s));
    // Only the time spent writing is measured; the inotify bound below is based on it.
    const auto burst = FolderWatcher::Clock::now() - started;
    // The last file written is awaited, since the earlier ones may already have been covered by
    // earlier reports.
    ASSERT_TRUE(reported(before, "burst-499.mp4", within()));
    lumora_test::spin(GetParam().inotify ? settings.longest + 300ms : 3 * settings.pollEvery);
    const int reports = changes - before;
    // With inotify, at most one report per `longest` while events keep coming and one after;
    // scanning reports at most once per scan, over the whole time watched.
    const int bound = GetParam().inotify ? int(burst / settings.longest) + 2
                                         : int((FolderWatcher::Clock::now() - started) / settings.pollEvery) + 1;
    EXPECT_GE(reports, 1);
    // With scanning, if 3.6 s passed since the burst started, the bound is 3.6 / 0.5 = 7 (rounded
    // down) plus 1, so 8 reports at most.
    EXPECT_LE(reports, bound) << "burst of " << std::chrono::duration_cast<std::chrono::milliseconds>(burst).count()
                              << " ms";
    // After the burst has settled, none of the 500 files may still be held back as being written.
    for (int i = 0; i < 500; ++i) ASSERT_FALSE(watcher->isBeingWritten("burst-" + std::to_string(i) + ".mp4")) << i;
}

TEST_P(FolderWatcherTest, AFolderThatGoesAwayIsReportedAndFoundAgain)
{
    // Inside the same temporary folder, so renaming the watched folder there stays a plain rename
    // on one file system.
    const fs::path elsewhere = fs::path(dir.path().toStdString()) / "moved away";
    struct Case {
        const char* what;
        std::function<void()> away, back;
    };
    const Case cases[] = {
        {"removed and made again", [&] { fs::remove_all(folder); }, [&] { fs::create_directory(folder); }},
        {"renamed and renamed back", [&] { fs::rename(folder, elsewhere); }, [&] { fs::rename(elsewhere, folder); }},
        {"replaced by a file, then a folder again",
         [&] {
             fs::remove_all(folder);
             write(folder);
         },
         [&] {
             fs::remove(folder);
             fs::create_directory(folder);
         }},
    };
    // With inotify, a folder that went away is looked for every lookAgain; when scanning, every
    // pollEvery. Each wait allows two of these plus 2 s.
    const auto look = GetParam().inotify ? settings.lookAgain : settings.pollEvery;
    for (const auto& c : cases) {
        // Cleared per case, so each case must report exactly one loss and then one return.
        availability.clear();
        c.away();
        ASSERT_TRUE(lumora_test::waitUntil([&] { return !availability.empty(); }, 2 * look + 2s)) << c.what;
        EXPECT_EQ(availability, std::vector<bool>{false}) << c.what;
        EXPECT_FALSE(watcher->available()) << c.what;
        c.back();
        ASSERT_TRUE(lumora_test::waitUntil([&] { return availability.size() == 2; }, 2 * look + 2s)) << c.what;
        EXPECT_EQ(availability, (std::vector<bool>{false, true})) << c.what;
        EXPECT_TRUE(watcher->available()) << c.what;
        // Coming back does not change the watching path: a mode that refuses inotify is refused
        // again and keeps scanning.
        EXPECT_EQ(watcher->usesInotify(), GetParam().inotify) << c.what;
        // Watched again: a new file is reported.
        const int before = changes;
        // A file written after the return must be reported, which shows the folder is watched
        // again and not merely found.
        write(folder / "after.mp4");
        EXPECT_TRUE(reported(before, "after.mp4", within())) << c.what;
    }
}

// gtest names may hold only letters, digits and underscores. The first word of the mode is kept
// without other signs, and its index is added, so "open-file limit reached (real EMFILE)" at index
// 3 becomes "openfile_3".
const auto modeName = [](const testing::TestParamInfo<Mode>& info) {
    std::string name;
    for (const char* c = info.param.name; *c && *c != ' '; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name + "_" + std::to_string(info.index);
};
// The refusal test runs on all four modes.
INSTANTIATE_TEST_SUITE_P(Modes, FolderWatcherRefusal, testing::ValuesIn(kModes), modeName);
// The behaviour tests run on inotify and on one refusing mode, the watch limit; since all refusals
// lead to the same scanning path, one stands for the others.
INSTANTIATE_TEST_SUITE_P(Modes, FolderWatcherTest, testing::Values(kModes[0], kModes[2]), modeName);

TEST(FolderWatcherStart, AFolderMissingAtTheStartIsLookedForUntilItComes)
{
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "later";
    std::vector<bool> availability;
    int changes = 0;
    // Default settings: the system's kernel calls and the default timings.
    FolderWatcher watcher(
        folder.string(),
        {.changed = [&] { ++changes; }, .availability = [&](bool there) { availability.push_back(there); }},
        FolderWatcher::Settings{});
    EXPECT_FALSE(watcher.available());
    // Time for any callback to fire: the absence at the start must not be announced through the
    // availability callback.
    lumora_test::spin(300ms);
    EXPECT_TRUE(availability.empty()) << "the owner asks available() at the start";
    fs::create_directory(folder);
    ASSERT_TRUE(lumora_test::waitUntil([&] { return !availability.empty(); }, 4s));
    EXPECT_EQ(availability, std::vector<bool>{true});
    // Once found, the folder is watched with inotify, because nothing in the default settings
    // refuses it.
    EXPECT_TRUE(watcher.usesInotify());
    write(folder / "new.webm");
    EXPECT_TRUE(lumora_test::waitUntil([&] { return changes > 0; }, 2s));
}
