/*
 * Tests ChildProcessPolicy, which prepares a QProcess so that the child starts with only its
 * standard streams, a parent-death signal, a niceness and resource limits. Its static end stops a
 * child and deletes its QProcess. report starts Python with a script that prints, as JSON, what
 * the child received, and each case compares that with what its policy names. The other tests spin
 * the event loop through waitUntil and use QPointer to see when a QProcess has really been
 * deleted.
 */
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumora_test/event_loop.hpp"
#include "lumora_test/processes.hpp"
#include "services/child_process/child_process_policy.hpp"

using namespace std::chrono_literals;
using lumora::ChildProcessPolicy;
using lumora_test::waitUntil;

namespace {

// Tells, as JSON, what it got from its parent: descriptors, niceness, limits, parent-death signal.
const char* const kReport = R"(
import ctypes, json, os, resource
fds = []
for name in os.listdir("/proc/self/fd"):
    try:
        os.readlink("/proc/self/fd/" + name)
        fds.append(int(name))
    except OSError:
        pass
signal = ctypes.c_int(0)
ctypes.CDLL(None, use_errno=True).prctl(2, ctypes.byref(signal))
limit = lambda which: resource.getrlimit(which)[0]
print(json.dumps({"fds": sorted(fds), "nice": os.getpriority(os.PRIO_PROCESS, 0), "deathSignal": signal.value,
                  "cpu": limit(resource.RLIMIT_CPU), "as": limit(resource.RLIMIT_AS),
                  "files": limit(resource.RLIMIT_NOFILE), "core": limit(resource.RLIMIT_CORE)}))
)";

// Runs the report script under the policy and returns the parsed JSON. parse is told not to throw,
// so output that is not JSON gives a discarded value, which the caller's is_object check catches.
nlohmann::json report(const ChildProcessPolicy& policy)
{
    QProcess process;
    policy.prepare(process, "/usr/bin/python3", {"-c", kReport});
    process.start();
    bool ended = false;
    // finished sets ended, and waitUntil spins the loop until ended is true or 20 seconds pass.
    QObject::connect(&process, &QProcess::finished, [&ended] { ended = true; });
    EXPECT_TRUE(waitUntil([&ended] { return ended; }, 20s));
    const auto output = process.readAllStandardOutput().toStdString();
    return nlohmann::json::parse(output, nullptr, false);
}

// The app's own soft limit as Python tells it (-1: none); a policy without limits leaves it.
long ownLimit(int resource)
{
    rlimit limit{};
    ::getrlimit(resource, &limit);
    // RLIM_INFINITY maps to -1, the value Python's getrlimit reports for no limit, so both sides
    // compare directly.
    return limit.rlim_cur == RLIM_INFINITY ? -1 : long(limit.rlim_cur);
}

// Whether `process` has been deleted. The tests spin the loop with processEvents(), which leaves
// deletions to the loop's exec(); they are done here instead.
bool deleted(const QPointer<QProcess>& process)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return process.isNull();
}

TEST(ChildProcessPolicy, AChildGetsItsStandardStreamsTheDeathSignalThePriorityAndTheLimitsItsPolicyNames)
{
    // A descriptor the app leaves inheritable still does not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, so a newly opened one is at least 3 and would
    // show in the child's list if it were inherited.
    ASSERT_GE(leaked, 3);
    struct Case {
        const char* name;
        ChildProcessPolicy policy;
        nlohmann::json expected;
    };
    // The proxy case sets only a death signal, so its limits must equal the app's own. The media
    // case asks for niceness 10, 90 CPU seconds, 2L << 30 = 2147483648 bytes (2 GiB) of address
    // space, 64 open files and no core file.
    const Case cases[] = {
        {"proxy",
         ChildProcessPolicy{.deathSignal = SIGTERM},
         {{"nice", 0},
          {"deathSignal", SIGTERM},
          {"cpu", ownLimit(RLIMIT_CPU)},
          {"as", ownLimit(RLIMIT_AS)},
          {"files", ownLimit(RLIMIT_NOFILE)}}},
        {"media",
         ChildProcessPolicy::forMedia(10, 90s),
         {{"nice", 10}, {"deathSignal", SIGKILL}, {"cpu", 90}, {"as", 2L << 30}, {"files", 64}, {"core", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = report(c.policy);
        ASSERT_TRUE(got.is_object()) << got;
        // Whatever the policy, only 0, 1 and 2 are open in the child.
        EXPECT_EQ(got["fds"], nlohmann::json({0, 1, 2}));
        // Only the keys a case names are compared; other keys in the report are not checked.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(got[key], value) << key;
    }
    ::close(leaked);
}

TEST(ChildProcessPolicy, AProgramThatCannotStartIsReportedAndLeavesNothingBehind)
{
    QPointer<QProcess> process = new QProcess;
    // The path does not exist, so start fails and errorOccurred reports FailedToStart.
    ChildProcessPolicy{}.prepare(*process, "/nonexistent/program", {});
    bool failed = false;
    QObject::connect(process, &QProcess::errorOccurred,
                     [&failed](QProcess::ProcessError error) { failed = error == QProcess::FailedToStart; });
    process->start();
    ASSERT_TRUE(waitUntil([&failed] { return failed; }));
    // end is called on a process that never ran and must still delete it.
    ChildProcessPolicy::end(process);
    EXPECT_TRUE(waitUntil([&process] { return deleted(process); }));
}

TEST(ChildProcessPolicy, EndingAChildReapsItAndDeletesItsProcessObjectWhoeverOwnedIt)
{
    enum class Owner { none, anObjectThatGoes, aChildThatEndedAlready };
    // The three owners run one after another. Only aChildThatEndedAlready changes the path: it
    // runs sleep 0 and waits for it to finish before end is called.
    for (const Owner owner : {Owner::none, Owner::anObjectThatGoes, Owner::aChildThatEndedAlready}) {
        SCOPED_TRACE(int(owner));
        auto* holder = new QObject;
        QPointer<QProcess> process = new QProcess(holder);
        ChildProcessPolicy{}.prepare(*process, "/bin/sleep", {owner == Owner::aChildThatEndedAlready ? "0" : "60"});
        bool gone = false;
        qint64 pid = 0;
        // The pid is taken on started, before end, so reaping can still be checked after the
        // QProcess is gone.
        QObject::connect(process, &QProcess::started, [&pid, &process] { pid = process->processId(); });
        QObject::connect(process, &QProcess::finished, [&gone] { gone = true; });
        process->start();
        ASSERT_TRUE(waitUntil([&pid] { return pid > 0; }));
        if (owner == Owner::aChildThatEndedAlready) ASSERT_TRUE(waitUntil([&gone] { return gone; }));
        ChildProcessPolicy::end(process);
        // Its owner's receivers hear nothing more of it, and the owner may go at once.
        delete holder;
        // Deleting the holder did not delete the process, so end has taken it out of its holder's
        // ownership.
        EXPECT_FALSE(process.isNull());
        // deleted() forces pending deferred deletions each time. Within 5 seconds, both the object
        // and the child's process entry must be gone.
        EXPECT_TRUE(waitUntil([&] { return deleted(process) && lumora_test::processReaped(pid); }, 5s));
        // A running sleep stopped by end never reaches the test's finished connection.
        if (owner != Owner::aChildThatEndedAlready) EXPECT_FALSE(gone);
    }
}

} // namespace
