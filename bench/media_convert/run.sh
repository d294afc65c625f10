#!/usr/bin/env bash
# Real-time conversion benchmark: lumora_headless's /stream route converting a 1080p HEVC film
# (mode=convert) beside FFmpeg alone with the very same arguments into /dev/null. Runs in a
# private network namespace pair; the runner and its FFmpeg children run on every core, then on
# cores 0 and 1 only (taskset). Prints, with the machine's load average alongside (the figures
# mean little on a busy machine):
#   - one conversion's frames per second against FFmpeg alone (target: ratio >= 0.95);
#   - time from a press (HEAD, then the stream) and from a seek to the first fragment of
#     pictures, which the browser shows at once (target <= 1.5 s on 8 cores);
#   - the most conversions at once that each keep >= 1.0x real time, and the bound the runner
#     sets by itself on these cores.
#   bench/media_convert/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
length=${2:-20}
[ "$(id -u)" -eq 0 ] || { echo "needs root for the network namespaces" >&2; exit 1; }
cmake --build "$build" --target lumora_headless >/dev/null
runner=$(realpath "$build/bin/lumora_headless")

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-convert-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/videos"
echo "making a ${length} s 1080p HEVC/AC-3 film..."
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$length" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$length" -ac 2 \
  -c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=50 -pix_fmt yuv420p -c:a ac3 \
  "$work/videos/Film.mkv"

tests/support/in_lan /usr/bin/python3 - "$runner" "$work" "$length" <<'PY'
import os, re, socket, subprocess, sys, threading, time

runner, work, length = sys.argv[1], sys.argv[2], float(sys.argv[3])
host = os.environ["LUMORA_LAN_SERVER_ADDR"]


def load():
    return open("/proc/loadavg").read().split()[0]


def start_runner(name, cores=None, bound=None):
    home = os.path.join(work, name)
    os.makedirs(os.path.join(home, "runtime"), mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("LUMORA_CONVERSIONS", None)
    if bound:
        # Every conversion is a stream too, and here they all come from one address: the stream
        # bounds (all together and per address) are lifted with the conversions'.
        env.update(LUMORA_CONVERSIONS=str(bound), LUMORA_STREAM_LIMIT=str(bound),
                   LUMORA_STREAM_LIMIT_PER_CLIENT=str(bound))
    log_path = os.path.join(work, name + ".log")
    command = [runner, "--folder", os.path.join(work, "videos"), "--web-port", "0", "--state-dir", os.path.join(home, "state")]
    if cores:
        command = ["taskset", "-c", cores] + command
    started = subprocess.Popen(command, stdout=open(log_path, "w"), stderr=subprocess.STDOUT, env=env)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        found = re.search(r"Web player: http://[^:]+:(\d+)/", open(log_path, errors="replace").read())
        if found:
            return started, int(found.group(1)), log_path
        time.sleep(0.05)
    started.kill()
    sys.exit("the runner did not open its web port")


def ask(port, request):
    connection = socket.create_connection((host, port))
    connection.sendall(request.encode())
    return connection


def head_of(connection):
    answer = b""
    while b"\r\n\r\n" not in answer:
        got = connection.recv(4096)
        if not got:
            break
        answer += got
    return answer


def bound_of(port):
    answer = head_of(ask(port, f"GET /conversions/none HTTP/1.1\r\nHost: {host}\r\n\r\n"))
    time.sleep(0.1)
    connection = ask(port, f"GET /conversions/none HTTP/1.1\r\nHost: {host}\r\n\r\n")
    body = b""
    while True:
        got = connection.recv(4096)
        if not got:
            break
        body += got
    return int(re.search(rb'"bound":(\d+)', body).group(1))


def convert(port, ticket, start=0, result=None, first_frame=False):
    """Reads one converted stream to its end; returns (seconds to first pictures, seconds in all)."""
    began = time.monotonic()
    if first_frame:
        # What the page does on a press or a seek: HEAD for the key frame, then the stream.
        key = head_of(ask(port, f"HEAD /stream/Film.mkv?start={start}&mode=convert&ticket={ticket} HTTP/1.1\r\n"
                                f"Host: {host}\r\n\r\n"))
        start = re.search(rb"X-Stream-Start: ([0-9.]+)", key).group(1).decode()
    connection = ask(port, f"GET /stream/Film.mkv?start={start}&mode=convert&ticket={ticket} HTTP/1.1\r\nHost: {host}\r\n\r\n")
    seen = b""
    first = None
    buffer = bytearray(1 << 20)
    while True:
        got = connection.recv_into(buffer)
        if not got:
            break
        if first is None:
            seen += bytes(buffer[:got])
            assert seen.startswith(b"HTTP/1.1 200") or len(seen) < 12, seen[:200]
            if b"mdat" in seen:
                first = time.monotonic() - began
                if first_frame:
                    break
    connection.close()
    took = (first, time.monotonic() - began)
    if result is not None:
        result.append(took)
    return took


def ffmpeg_arguments(log_path, count):
    """The arguments of the runner's `count`-th conversion, from its FFmpeg's command line."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        started = re.findall(r"\(convert [^)]*\): FFmpeg (\d+)", open(log_path, errors="replace").read())
        if len(started) >= count:
            try:
                return open(f"/proc/{started[count - 1]}/cmdline", "rb").read().split(b"\0")[:-1]
            except OSError:
                pass
        time.sleep(0.02)
    sys.exit("the conversion's FFmpeg was not seen")


def rounds(name, cores=None):
    process, port, log_path = start_runner(name + "-own", cores)
    print(f"[{name}] the bound set by itself: {bound_of(port)} conversion(s) at once  (load {load()})")
    process.terminate()
    process.wait()
    process, port, log_path = start_runner(name, cores, bound=64)
    try:
        # One conversion: the stream against FFmpeg alone with its arguments, in turns (the order
        # alternating), the best of three each, so a burst of load elsewhere hits both sides alike.
        # The first stream of the film also reads its details; that is part of a press.
        stream_times, alone_times = [], []
        prefix = ["taskset", "-c", cores] if cores else []
        alone = None
        for turn in (1, 2, 3):
            if alone and turn % 2 == 0:
                began = time.monotonic()
                subprocess.run(prefix + ["nice", "-n", "10"] + alone, check=True, stderr=subprocess.DEVNULL)
                alone_times.append(time.monotonic() - began)
            holder = []
            reader = threading.Thread(target=convert, args=(port, f"one{turn}", 0, holder))
            reader.start()
            alone = [a.decode() for a in ffmpeg_arguments(log_path, turn)][:-1] + ["-y", "/dev/null"]
            reader.join()
            stream_times.append(holder[0][1])
            if turn % 2 == 1:
                began = time.monotonic()
                subprocess.run(prefix + ["nice", "-n", "10"] + alone, check=True, stderr=subprocess.DEVNULL)
                alone_times.append(time.monotonic() - began)
        print(f"[{name}] one 1080p conversion: {length / min(stream_times):.2f}x real time, FFmpeg alone "
              f"{length / min(alone_times):.2f}x: ratio {min(alone_times) / min(stream_times):.2f}  (load {load()})")
        # A press and a seek to the first fragment of pictures.
        press = [convert(port, "press", 0, first_frame=True)[0] for _ in range(3)]
        seek = [convert(port, "seek", round(length * f, 1), first_frame=True)[0] for f in (0.3, 0.5, 0.7)]
        print(f"[{name}] first pictures after a press: {min(press):.2f}-{max(press):.2f} s, after a seek: "
              f"{min(seek):.2f}-{max(seek):.2f} s  (load {load()})")
        # Conversions at once, more each round, until one falls below real time.
        best = 0
        for count in range(1, 9):
            results = []
            readers = [threading.Thread(target=convert, args=(port, f"n{count}-{i}", 0, results)) for i in range(count)]
            for reader in readers:
                reader.start()
            for reader in readers:
                reader.join()
            slowest = min(length / took for _, took in results)
            print(f"[{name}] {count} at once: the slowest at {slowest:.2f}x real time  (load {load()})")
            if slowest < 1.0:
                break
            best = count
        print(f"[{name}] most 1080p conversions at >= 1.0x real time: {best}")
    finally:
        process.terminate()
        process.wait()


print(f"{os.cpu_count()} cores, load average {load()} before the rounds")
rounds("all cores")
rounds("cores 0,1", "0,1")
PY
