#!/usr/bin/env bash
# Folder watching benchmark: two lumora_headless runners serve the same folder of 50,000 entries
# (10,000 videos) side by side in a private network namespace pair, one watching the folder, one
# with watching turned off (LUMORA_FOLDER_WATCH=off: the folder is read only when chosen, as before
# the library kept itself current). Prints:
#   - idle CPU time of both over 60 s (target: watching costs nothing measurable more);
#   - how long a new file takes to be offered (target <= 2 s), from the runner's log;
#   - the CPU cost of a burst of 1,000 new files (written at once, and spread over 2 s) against one
#     full scan of the folder (its listing and every video described, as when the folder comes
#     back after a rename), target <= 3x.
# CPU times are the runner's own threads (schedstat, nanoseconds), not the proxy's.
#   bench/folder_watch/run.sh [BUILD_DIR] [IDLE_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
idle=${2:-60}
[ "$(id -u)" -eq 0 ] || { echo "needs root for the network namespaces" >&2; exit 1; }
cmake --build "$build" --target lumora_headless >/dev/null
runner=$(realpath "$build/bin/lumora_headless")

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-watch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/videos"
/usr/bin/python3 bench/make_library_folder.py "$work/videos"

tests/support/in_lan /usr/bin/python3 - "$runner" "$work" "$idle" <<'PY'
import glob, os, statistics, subprocess, sys, time

runner, work, idle = sys.argv[1], sys.argv[2], int(sys.argv[3])
folder = os.path.join(work, "videos")

def cpu_ns(pid):
    total = 0
    for stat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(stat) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that just ended
    return total

class Runner:
    def __init__(self, name, watch):
        self.name = name
        home = os.path.join(work, name)
        os.makedirs(os.path.join(home, "runtime"), mode=0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        if not watch:
            env["LUMORA_FOLDER_WATCH"] = "off"
        self.log_path = os.path.join(home, "log.txt")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([runner, "--folder", folder, "--web-port", "0",
                                         "--state-dir", os.path.join(home, "state")],
                                        stdout=self.log, stderr=subprocess.STDOUT, env=env)

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_for(self, needle, timeout, start_at=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            at = self.text().find(needle, start_at)
            if at >= 0:
                return at
            time.sleep(0.005)
        raise SystemExit(f"{self.name}: no '{needle}' within {timeout} s\n" + self.text()[-3000:])

    def rescans(self):
        return self.text().count("Read the video folder")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)

def add_file(name, size=4096):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"n" * size)

watching, unwatched = Runner("watching", True), Runner("unwatched", False)
try:
    for r in (watching, unwatched):
        r.wait_for("Web player: ", 60)
    time.sleep(5)  # the proxies start and the first announcements go out

    # Idle: nothing changes in the folder.
    before = {r.name: cpu_ns(r.process.pid) for r in (watching, unwatched)}
    time.sleep(idle)
    used = {r.name: (cpu_ns(r.process.pid) - before[r.name]) / 1e6 for r in (watching, unwatched)}
    print(f"folder: 50000 entries, 10000 videos")
    print(f"idle {idle} s, runner CPU: watching {used['watching']:.1f} ms, watching off {used['unwatched']:.1f} ms, "
          f"difference {used['watching'] - used['unwatched']:+.1f} ms "
          f"({(used['watching'] - used['unwatched']) / idle / 10:.4f} % of one core)")

    # One new file at a time: how soon it is offered, and what its rescan costs (the folder is
    # listed whole; only the changed entry is described again).
    videos = 10000
    latencies, singles = [], []
    for i in range(7):
        time.sleep(1.5)
        mark = len(watching.text())
        cpu = cpu_ns(watching.process.pid)
        started = time.monotonic()
        add_file(f"single-{i}.mkv")
        videos += 1
        watching.wait_for(f"again: {videos} videos.", 10, mark)
        latencies.append(time.monotonic() - started)
        time.sleep(1.0)  # anything after the rescan (the state's delivery) is counted too
        singles.append((cpu_ns(watching.process.pid) - cpu) / 1e6)
    print(f"new file offered after: median {statistics.median(latencies) * 1000:.0f} ms, "
          f"slowest {max(latencies) * 1000:.0f} ms (target <= 2000 ms)")
    print(f"rescan for one new file: median {statistics.median(singles):.1f} ms CPU")

    # One full scan: the folder renamed away and back is read and described whole again.
    fulls = []
    for i in range(3):
        time.sleep(1.5)
        mark = len(watching.text())
        os.rename(folder, folder + ".away")
        watching.wait_for("is not there any more.", 10, mark)
        time.sleep(0.5)
        mark = len(watching.text())
        cpu = cpu_ns(watching.process.pid)
        os.rename(folder + ".away", folder)
        watching.wait_for(f"again: {videos} videos.", 10, mark)
        time.sleep(1.0)
        fulls.append((cpu_ns(watching.process.pid) - cpu) / 1e6)
    full = statistics.median(fulls)
    print(f"one full scan (folder back after a rename): median {full:.1f} ms CPU (rounds: "
          + ", ".join(f"{f:.1f}" for f in fulls) + ")")

    # Bursts of 1,000 new videos: written as fast as Python can, and as a slower copy (100 files
    # every 200 ms).
    for label, batch, pause in (("at once", 1000, 0.0), ("over 2 s", 100, 0.2)):
        time.sleep(1.5)
        mark, rescans = len(watching.text()), watching.rescans()
        cpu = cpu_ns(watching.process.pid)
        started = time.monotonic()
        for i in range(1000):
            add_file(f"burst-{label[0]}-{i:04d}.mp4")
            if (i + 1) % batch == 0 and pause:
                time.sleep(pause)
        written = time.monotonic() - started
        videos += 1000
        watching.wait_for(f"again: {videos} videos.", 20, mark)
        offered = time.monotonic() - started
        time.sleep(1.0)
        burst = (cpu_ns(watching.process.pid) - cpu) / 1e6
        print(f"burst of 1000 files {label}: written in {written * 1000:.0f} ms, all offered after "
              f"{offered * 1000:.0f} ms, {watching.rescans() - rescans} rescans, {burst:.1f} ms CPU; "
              f"ratio burst/full scan: {burst / full:.2f} (target <= 3.00)")
finally:
    for r in (watching, unwatched):
        r.stop()
PY
