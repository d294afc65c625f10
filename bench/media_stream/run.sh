#!/usr/bin/env bash
# Repackaged stream benchmark: lumora_headless's /stream route beside FFmpeg alone doing the same
# repackaging (video copied, AC-3 sound to AAC, fragmented MP4) into /dev/null, on a 2-minute
# 720p H.264/AC-3 film made here. Runs in a private network namespace pair. Prints:
#   - one stream's time against FFmpeg alone (target: ratio >= 1.0, i.e. no slower);
#   - time to the answer's first byte (target <= 300 ms): from the start; from 60 s as the player
#     asks (HEAD for the key frame, then the stream from it); from points never asked for before,
#     whose key frame has to be looked up first: HEAD and stream together as the player seeks, and
#     the stream alone;
#   - 8 streams at once against 8 FFmpeg at once, each (target >= 0.8);
#   - memory: each stream's FFmpeg (peak RSS) and the runner's growth while 8 streams run and
#     while a viewer pauses for 20 s without reading.
# BASELINE, another lumora_headless (an earlier commit's, say), is measured in the same rounds.
#   bench/media_stream/run.sh [BUILD_DIR] [SECONDS] [BASELINE]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
length=${2:-120}
baseline=${3:+$(realpath "$3")}
[ "$(id -u)" -eq 0 ] || { echo "needs root for the network namespaces" >&2; exit 1; }
cmake --build "$build" --target lumora_headless >/dev/null
runner=$(realpath "$build/bin/lumora_headless")

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-stream-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/videos"
echo "making a ${length} s 720p H.264/AC-3 film..."
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$length" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$length" -ac 2 \
  -c:v libx264 -preset veryfast -crf 23 -g 50 -pix_fmt yuv420p -c:a ac3 -b:a 384k "$work/videos/Film.mkv"

tests/support/in_lan /usr/bin/python3 - "$runner" "$work" "$baseline" <<'PY'
import os, re, socket, statistics, subprocess, sys, threading, time

runner, work, baseline = sys.argv[1], sys.argv[2], sys.argv[3]
film = os.path.join(work, "videos", "Film.mkv")
host = os.environ["LUMORA_LAN_SERVER_ADDR"]


def start_runner(program, name):
    home = os.path.join(work, name)
    os.makedirs(os.path.join(home, "runtime"), mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               # Every viewer of the bench comes from one address: let it have the 8 streams at once.
               LUMORA_STREAM_LIMIT_PER_CLIENT="16")
    log_path = os.path.join(work, name + ".log")
    started = subprocess.Popen([program, "--folder", os.path.join(work, "videos"), "--web-port", "0",
                                "--state-dir", os.path.join(home, "state")],
                               stdout=open(log_path, "w"), stderr=subprocess.STDOUT, env=env)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        found = re.search(r"Web player: http://[^:]+:(\d+)/", open(log_path, errors="replace").read())
        if found:
            return started, int(found.group(1))
        time.sleep(0.05)
    started.kill()
    sys.exit(f"{program} did not open its web port")


process, port = start_runner(runner, "home")
runners = [(process, port)]
if baseline:
    runners.append(start_runner(baseline, "baseline"))


def status_kb(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        return None


def ffmpeg_children():
    found = []
    for task in os.listdir(f"/proc/{process.pid}/task"):
        try:
            with open(f"/proc/{process.pid}/task/{task}/children") as f:
                for child in f.read().split():
                    with open(f"/proc/{child}/comm") as name:
                        if name.read().strip() == "ffmpeg":
                            found.append(int(child))
        except OSError:
            pass
    return found


def first_byte_alone(start):
    """FFmpeg alone to its first byte of output: the floor for the stream's first byte."""
    began = time.monotonic()
    child = subprocess.Popen(["nice", "-n", "10"] + ffmpeg_alone[:4] + ["-ss", str(start)] + ffmpeg_alone[4:-2]
                             + ["pipe:1"], stdout=subprocess.PIPE)
    child.stdout.read(1)
    took = time.monotonic() - began
    child.kill()
    child.wait()
    return took


def key_frame(start, at):
    """What the player asks first: where a stream from `start` begins."""
    connection = socket.create_connection((host, at))
    connection.sendall(f"HEAD /stream/Film.mkv?start={start} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        got = connection.recv(4096)
        if not got:
            break
        answer += got
    connection.close()
    return re.search(rb"X-Stream-Start: ([0-9.]+)", answer).group(1).decode()


def stream(start=0, result=None, pause=0, at=None):
    """Reads one stream to its end; returns (seconds to first byte, seconds in all, bytes)."""
    began = time.monotonic()
    connection = socket.create_connection((host, at or port))
    connection.sendall(f"GET /stream/Film.mkv?start={start} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
    first = None
    total = 0
    head = b""
    # The reader copies into one buffer, so what is timed is the server, not the client.
    buffer = bytearray(1 << 20)
    while True:
        got = connection.recv_into(buffer)
        if first is None:
            first = time.monotonic() - began
        if not got:
            break
        if len(head) < 4096:
            head += bytes(buffer[:min(got, 4096)])
        total += got
        if pause and total > (1 << 20):
            time.sleep(pause)
            pause = 0
    connection.close()
    assert head.startswith(b"HTTP/1.1 200"), head[:200]
    answer = (first, time.monotonic() - began, total)
    if result is not None:
        result.append(answer)
    return answer


ffmpeg_alone = ["ffmpeg", "-nostdin", "-v", "error", "-i", film, "-map", "0:v:0", "-map", "0:a:0", "-c:v", "copy",
                "-c:a", "aac", "-ac", "2", "-b:a", "192k", "-f", "mp4", "-movflags",
                "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000", "-y", "/dev/null"]


def alone(count, niceness=10):
    began = time.monotonic()
    children = [subprocess.Popen(["nice", "-n", str(niceness)] + ffmpeg_alone) for _ in range(count)]
    times = []
    for child in children:
        child.wait()
        times.append(time.monotonic() - began)
    return times


def concurrent_streams(count):
    results = []
    threads = [threading.Thread(target=stream, kwargs={"result": results}) for _ in range(count)]
    peak_runner, peak_ffmpeg = 0, 0
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        peak_runner = max(peak_runner, status_kb(process.pid, "VmRSS") or 0)
        for pid in ffmpeg_children():
            peak_ffmpeg = max(peak_ffmpeg, status_kb(pid, "VmHWM") or 0)
        time.sleep(0.05)
    for t in threads:
        t.join()
    return results, peak_runner, peak_ffmpeg


try:
    for _, at in runners:
        stream(at=at)  # warm the disk cache and the programs
    rss_before = status_kb(process.pid, "VmRSS")
    # Interleaved, so a machine whose load changes meanwhile weighs on both sides alike.
    rounds = 5
    base, base0, ours = [], [], [[] for _ in runners]
    for _ in range(rounds):
        base.append(alone(1)[0])
        for times, (_, at) in zip(ours, runners):
            times.append(stream(at=at)[1])
        base0.append(alone(1, 0)[0])
    base, base0 = statistics.median(base), statistics.median(base0)
    ours = [statistics.median(times) for times in ours]
    print(f"one stream:    FFmpeg alone {base:.2f} s (at the stream's niceness 10; {base0:.2f} s at 0), "
          f"/stream {ours[0]:.2f} s, ratio {base / ours[0]:.2f} (target >= 1.0; {base0 / ours[0]:.2f} against niceness 0)"
          + (f"; baseline /stream {ours[1]:.2f} s, ratio {base / ours[1]:.2f}" if baseline else ""))

    def first_bytes(at, kind):
        if kind == "start":
            return [stream(0, at=at)[0] * 1000 for _ in range(5)]
        if kind == "player":
            # Each point once by HEAD, as the player does, then the stream from the key frame named.
            return [stream(key_frame(60, at), at=at)[0] * 1000 for _ in range(5)]
        if kind == "seek":
            # The whole seek as the viewer waits for it: the HEAD, then the stream's first byte.
            def seek(start):
                began = time.monotonic()
                found = key_frame(start, at)
                heads.setdefault(at, []).append((time.monotonic() - began) * 1000)
                return heads[at][-1] + stream(found, at=at)[0] * 1000
            return [seek(start) for start in (30.5, 45.5, 75.5, 90.5, 105.5)]
        return [stream(start, at=at)[0] * 1000 for start in (33.5, 48.5, 78.5, 93.5, 108.5)]

    heads = {}
    for kind, what, floor_at in (("start", "from the start, file known", 0),
                                 ("player", "from 60 s as the player asks, after its HEAD", 60),
                                 ("seek", "from a point not asked before, HEAD + stream as the player seeks", 60),
                                 ("new", "from a point not asked before, the stream alone", 60)):
        measured = [first_bytes(at, kind) for _, at in runners]
        floor = [first_byte_alone(floor_at) * 1000 for _ in range(5)]
        print(f"first byte:    {what}: median {statistics.median(measured[0]):.0f} ms, slowest {max(measured[0]):.0f} ms "
              f"(target <= 300 ms); FFmpeg alone to its first byte {statistics.median(floor):.0f} ms"
              + (f"; baseline median {statistics.median(measured[1]):.0f} ms" if baseline else ""))

    print(f"key frame:     the HEAD alone at a point not asked before: median {statistics.median(heads[port]):.0f} ms"
          + (f"; baseline median {statistics.median(heads[runners[1][1]]):.0f} ms" if baseline else ""))

    base8, ours8, slowest8 = [], [], 0
    for _ in range(2):
        base8.append(statistics.mean(alone(8)))
        results, peak_runner, peak_ffmpeg = concurrent_streams(8)
        ours8.append(statistics.mean(r[1] for r in results))
        slowest8 = max([slowest8] + [r[1] for r in results])
    base8, ours8 = statistics.mean(base8), statistics.mean(ours8)
    print(f"8 at once:     FFmpeg alone {base8:.2f} s each, /stream {ours8:.2f} s each (slowest {slowest8:.2f} s), "
          f"ratio {base8 / ours8:.2f} (target >= 0.8)")
    print(f"memory:        FFmpeg per stream peak {peak_ffmpeg / 1024:.1f} MiB; runner {rss_before / 1024:.1f} MiB before, "
          f"{peak_runner / 1024:.1f} MiB at most with 8 streams (+{(peak_runner - rss_before) / 1024:.1f} MiB)")

    paused = threading.Thread(target=stream, kwargs={"pause": 20})
    paused.start()
    time.sleep(2)
    samples = []
    for _ in range(18):
        samples.append(status_kb(process.pid, "VmRSS"))
        time.sleep(1)
    states = []
    for pid in ffmpeg_children():
        with open(f"/proc/{pid}/stat") as f:
            states.append(f.read().rsplit(")", 1)[1].split()[0])
    print(f"paused viewer: runner {min(samples) / 1024:.1f}..{max(samples) / 1024:.1f} MiB over 18 s "
          f"(+{(max(samples) - rss_before) / 1024:.1f} MiB), FFmpeg state {states} (S: waiting in its write)")
    paused.join()
finally:
    for started, _ in runners:
        started.terminate()
        started.wait(timeout=30)
PY
