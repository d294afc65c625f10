#pragma once

#include <chrono>
#include <csignal>
#include <optional>

#include <QString>
#include <QStringList>

class QProcess;

namespace lumora {

// How the app starts every child process, and how it ends one.
//
// A child gets a program and an argument list (never a shell), only its standard streams from
// the app (every other descriptor is closed at its exec), a signal when the app dies however it
// dies, and optionally a lower priority and resource limits. Programs that parse untrusted media
// (FFmpeg, the media helper) get limits, so a hostile file costs one child, not the machine.
//
// Ending a child never waits on the event loop: end() signals it and leaves the process object to
// be reaped and deleted once QProcess hears the child has gone, so no zombie stays behind and no
// caller sits in waitForFinished().
struct ChildProcessPolicy {
    struct Limits {
        // Processor time; past it the kernel ends the child.
        std::optional<std::chrono::seconds> cpuTime;
        // Address space in bytes: an absurd allocation fails instead of the machine swapping.
        std::optional<qint64> addressSpace;
        // Open descriptors, standard streams included.
        std::optional<int> openFiles;
        // A crash on a hostile file leaves no core dump to fill the disk.
        bool coreDumps = true;
    };

    // The signal the child gets when the app dies.
    int deathSignal = SIGKILL;
    // Niceness, 0 (unchanged) to 19.
    int niceness = 0;
    Limits limits;

    // What FFmpeg children get: their niceness, an hour of processor time at most, the media
    // helper's 2 GiB of address space, 64 descriptors and no core dumps.
    static ChildProcessPolicy forMedia(int niceness, std::chrono::seconds cpuTime = std::chrono::hours(1));

    // Sets `process` up to run `program` with `arguments` under this policy; start() it as usual.
    // `standardOutput`, when given, is a descriptor of the app that becomes the child's standard
    // output (a pipe the app reads on its own terms rather than through QProcess's buffer).
    void prepare(QProcess& process, const QString& program, const QStringList& arguments,
                 std::optional<int> standardOutput = std::nullopt) const;

    // Kills `process` (or sends `signal`) if it runs, detaches it from its owner and every
    // receiver of its signals, and deletes it once it has been reaped; at once when it is not
    // running. Never waits.
    static void end(QProcess* process, int signal = SIGKILL);
};

} // namespace lumora
