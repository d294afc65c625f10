"""200 stream connections that never read, and the page timed meanwhile (see run.sh)."""
import json
import os
import socket
import sys
import threading
import time

host, port, runner, label = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
COUNT = 200


def ffmpeg_children():
    found = []
    for task in os.listdir(f"/proc/{runner}/task"):
        with open(f"/proc/{runner}/task/{task}/children") as f:
            found += [int(p) for p in f.read().split()]
    return [p for p in found if open(f"/proc/{p}/comm").read().strip() == "ffmpeg"]


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))


def page_ms():
    started = time.monotonic()
    with socket.create_connection((host, port), timeout=60) as s:
        s.sendall(f"GET / HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
        while s.recv(65536):
            pass
    return (time.monotonic() - started) * 1000


stalls = []
stop = threading.Event()


def watch_page():
    while not stop.is_set():
        stalls.append(page_ms())
        time.sleep(0.1)


watcher = threading.Thread(target=watch_page)
watcher.start()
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
result = {
    "label": label,
    "statuses": statuses,
    "children": len(children),
    "descriptors": len(os.listdir(f"/proc/{runner}/fd")),
    "pss_mib": round((pss_kib(runner) + sum(pss_kib(p) for p in children)) / 1024, 1),
}
stop.set()
watcher.join()
result["longest_page_ms"] = round(max(stalls), 1)
for s in held:
    s.close()
print(json.dumps(result))
