"""A flood against the runner, the page timed meanwhile (see run.sh). Mode "stream": 200 stream
connections that never read. Mode "subtitles": 200 clients that ask for the film's subtitle track,
hang up after 2 s and ask again, for 10 s."""
import json
import os
import socket
import sys
import threading
import time

host, port, runner, label = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
mode = sys.argv[5] if len(sys.argv) > 5 else "stream"
COUNT = 200
HANG_UP_AFTER = 2
RETRY_FOR = 10


def ffmpeg_children():
    found = []
    for task in os.listdir(f"/proc/{runner}/task"):
        with open(f"/proc/{runner}/task/{task}/children") as f:
            found += [int(p) for p in f.read().split()]
    named = []
    for p in found:
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip() == "ffmpeg":
                    named.append(p)
        except OSError:
            pass  # ended meanwhile
    return named


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))


def fetch(path):
    with socket.create_connection((host, port), timeout=60) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    return answer


def page_ms():
    started = time.monotonic()
    fetch("/")
    return (time.monotonic() - started) * 1000


stalls = []
stop = threading.Event()


def watch_page():
    while not stop.is_set():
        stalls.append(page_ms())
        time.sleep(0.1)


def stream_flood():
    statuses = {}
    held = []
    for _ in range(COUNT):
        s = socket.create_connection((host, port))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(f"GET /stream/film.mkv HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
        held.append(s)
    # Each answer's status line, then nothing more is read.
    for s in held:
        s.settimeout(30)
        try:
            line = s.recv(12).decode(errors="replace")
        except OSError:
            line = "none"
        statuses[line[9:12]] = statuses.get(line[9:12], 0) + 1
    time.sleep(10)
    children = ffmpeg_children()
    result = {"statuses": statuses, "children": len(children),
              "descriptors": len(os.listdir(f"/proc/{runner}/fd")),
              "pss_mib": round((pss_kib(runner) + sum(pss_kib(p) for p in children)) / 1024, 1)}
    return result, held


def subtitles_flood():
    listing = json.loads(fetch("/subtitles/film.mkv").split(b"\r\n\r\n", 1)[1])
    track = next(t["url"] for t in listing["tracks"] if t.get("url"))
    statuses = {}
    lock = threading.Lock()
    until = time.monotonic() + RETRY_FOR

    def client():
        while time.monotonic() < until:
            try:
                with socket.create_connection((host, port), timeout=HANG_UP_AFTER) as s:
                    s.sendall(f"GET {track} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
                    try:
                        line = s.recv(12).decode(errors="replace")[9:12] or "closed"
                    except socket.timeout:
                        line = "none"
                    time.sleep(max(0.0, HANG_UP_AFTER - 0.01))
            except OSError:
                line = "refused"
            with lock:
                statuses[line] = statuses.get(line, 0) + 1

    clients = [threading.Thread(target=client) for _ in range(COUNT)]
    most = {"children": 0, "descriptors": 0, "pss_mib": 0.0}
    for c in clients:
        c.start()
    while any(c.is_alive() for c in clients):
        children = ffmpeg_children()
        most["children"] = max(most["children"], len(children))
        most["descriptors"] = max(most["descriptors"], len(os.listdir(f"/proc/{runner}/fd")))
        try:
            pss = (pss_kib(runner) + sum(pss_kib(p) for p in children)) / 1024
        except OSError:
            pss = 0.0
        most["pss_mib"] = round(max(most["pss_mib"], pss), 1)
        time.sleep(0.1)
    return {"statuses": statuses, **most}, []


watcher = threading.Thread(target=watch_page)
watcher.start()
result, held = stream_flood() if mode == "stream" else subtitles_flood()
result = {"label": label, **result}
stop.set()
watcher.join()
result["longest_page_ms"] = round(max(stalls), 1)
for s in held:
    s.close()
print(json.dumps(result))
