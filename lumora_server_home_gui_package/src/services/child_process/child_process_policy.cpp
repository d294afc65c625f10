#include "services/child_process/child_process_policy.hpp"

#include <algorithm>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>

namespace lumora {

namespace {

// What the child does between fork and exec: only async-signal-safe calls, plain values only.
struct ChildSetup {
    pid_t parent = 0;
    int deathSignal = SIGKILL;
    int niceness = 0;
    int standardOutput = -1;
    rlim_t cpuSeconds = RLIM_INFINITY;
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t openFiles = RLIM_INFINITY;
    bool coreDumps = true;

    void operator()() const noexcept
    {
        // Set before the check: a parent that dies after the check signals the child, one that
        // died before it has left the child to another parent, which the check sees.
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
        if (::getppid() != parent) ::_exit(1);
        if (standardOutput >= 0 && ::dup2(standardOutput, STDOUT_FILENO) < 0) ::_exit(1);
        if (niceness != 0) ::setpriority(PRIO_PROCESS, 0, niceness);
        limit(RLIMIT_CPU, cpuSeconds);
        limit(RLIMIT_AS, addressSpace);
        limit(RLIMIT_NOFILE, openFiles);
        if (!coreDumps) limit(RLIMIT_CORE, 0);
        keepOnlyStandardStreams();
    }

    static void limit(int resource, rlim_t value) noexcept
    {
        if (value == RLIM_INFINITY) return;
        rlimit current{};
        if (::getrlimit(resource, &current) != 0) return;
        // Never above what the app itself may use.
        const rlim_t capped = std::min(value, current.rlim_max);
        const rlimit wanted{capped, capped};
        ::setrlimit(resource, &wanted);
    }

    // Marks every descriptor from 3 up close-on-exec, so the exec leaves the child only its
    // standard streams. Marked rather than closed: QProcess reports a failed exec through a
    // close-on-exec pipe of its own, which must stay open until the exec.
    static void keepOnlyStandardStreams() noexcept
    {
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
        // Kernels before 5.11 know no close_range: every number the limit allows.
        rlimit limit{};
        const rlim_t cap = 1 << 20;
        const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min(limit.rlim_cur, cap) : cap;
        for (rlim_t fd = 3; fd < end; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
};

constexpr qint64 kMediaAddressSpace = qint64(2) << 30;
constexpr int kMediaOpenFiles = 64;

} // namespace

ChildProcessPolicy ChildProcessPolicy::forMedia(int niceness, std::chrono::seconds cpuTime)
{
    return ChildProcessPolicy{
        .deathSignal = SIGKILL,
        .niceness = niceness,
        .limits = {.cpuTime = cpuTime,
                   .addressSpace = kMediaAddressSpace,
                   .openFiles = kMediaOpenFiles,
                   .coreDumps = false},
    };
}

void ChildProcessPolicy::prepare(QProcess& process, const QString& program, const QStringList& arguments,
                                 std::optional<int> standardOutput) const
{
    process.setProgram(program);
    process.setArguments(arguments);
    ChildSetup setup{.parent = ::getpid(),
                     .deathSignal = deathSignal,
                     .niceness = niceness,
                     .standardOutput = standardOutput.value_or(-1),
                     .coreDumps = limits.coreDumps};
    if (limits.cpuTime) setup.cpuSeconds = rlim_t(std::max<std::chrono::seconds::rep>(1, limits.cpuTime->count()));
    if (limits.addressSpace) setup.addressSpace = rlim_t(std::max<qint64>(0, *limits.addressSpace));
    if (limits.openFiles) setup.openFiles = rlim_t(std::max(4, *limits.openFiles));
    if (standardOutput) process.setStandardOutputFile(QProcess::nullDevice());
    process.setChildProcessModifier(setup);
}

void ChildProcessPolicy::end(QProcess* process, int signal)
{
    if (!process) return;
    process->disconnect();
    // Out of its owner's hands: the owner may be going now, and deleting a running QProcess
    // waits for it. The application holds it until it has been reaped, so nothing leaks at exit.
    process->setParent(QCoreApplication::instance());
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A child that never got to its exec emits no finished(); QProcess has reaped it already.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) process->deleteLater();
    });
    if (process->processId() > 0) ::kill(pid_t(process->processId()), signal);
}

} // namespace lumora
