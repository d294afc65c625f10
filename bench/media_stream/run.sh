#!/usr/bin/env bash
# Repackaged stream benchmark: lumora_headless's /stream route beside FFmpeg alone doing the same
# repackaging (video copied, AC-3 sound to AAC, fragmented MP4) into /dev/null, on a 2-minute
# 720p H.264/AC-3 film made here. Runs in a private network namespace pair. Prints:
#   - one stream's time against FFmpeg alone (target: ratio >= 1.0, i.e. no slower);
#   - time to the answer's first byte, from the start and from the middle (target <= 300 ms);
#   - 8 streams at once against 8 FFmpeg at once, each (target >= 0.8);
#   - memory: each stream's FFmpeg (peak RSS) and the runner's growth while 8 streams run and
#     while a viewer pauses for 20 s without reading.
#   bench/media_stream/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
length=${2:-120}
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

tests/support/in_lan /usr/bin/python3 - "$runner" "$work" <<'PY'
import os, re, socket, statistics, subprocess, sys, threading, time

runner, work = sys.argv[1], sys.argv[2]
film = os.path.join(work, "videos", "Film.mkv")
home = os.path.join(work, "home")
os.makedirs(os.path.join(home, "runtime"), mode=0o700)
env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
           XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
           XDG_CACHE_HOME=os.path.join(home, ".cache"))
log_path = os.path.join(work, "runner.log")
process = subprocess.Popen([runner, "--folder", os.path.join(work, "videos"), "--web-port", "0",
                            "--state-dir", os.path.join(home, "state")],
                           stdout=open(log_path, "w"), stderr=subprocess.STDOUT, env=env)
deadline = time.monotonic() + 30
port = None
while time.monotonic() < deadline and port is None:
    found = re.search(r"Web player: http://[^:]+:(\d+)/", open(log_path, errors="replace").read())
    port = int(found.group(1)) if found else None
    time.sleep(0.05)
if port is None:
    sys.exit("the runner did not open its web port")
host = os.environ["LUMORA_LAN_SERVER_ADDR"]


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


def stream(start=0, result=None, pause=0):
    """Reads one stream to its end; returns (seconds to first byte, seconds in all, bytes)."""
    began = time.monotonic()
    connection = socket.create_connection((host, port))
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
    stream()  # warm the disk cache and the programs
    rss_before = status_kb(process.pid, "VmRSS")
    # Interleaved, so a machine whose load changes meanwhile weighs on both sides alike.
    rounds = 5
    base, base0, ours = [], [], []
    for _ in range(rounds):
        base.append(alone(1)[0])
        ours.append(stream()[1])
        base0.append(alone(1, 0)[0])
    base, base0, ours = statistics.median(base), statistics.median(base0), statistics.median(ours)
    print(f"one stream:    FFmpeg alone {base:.2f} s (at the stream's niceness 10; {base0:.2f} s at 0), "
          f"/stream {ours:.2f} s, ratio {base / ours:.2f} (target >= 1.0; {base0 / ours:.2f} against niceness 0)")

    for start, what in ((0, "from the start, file known"), (60, "from 60 s, key frame looked up")):
        ours_first = [stream(start)[0] * 1000 for _ in range(5)]
        floor = [first_byte_alone(start) * 1000 for _ in range(5)]
        print(f"first byte:    {what}: median {statistics.median(ours_first):.0f} ms, slowest {max(ours_first):.0f} ms "
              f"(target <= 300 ms); FFmpeg alone to its first byte {statistics.median(floor):.0f} ms")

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
    process.terminate()
    process.wait(timeout=30)
PY
