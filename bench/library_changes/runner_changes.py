"""One file added to and removed from a sub-folder of a large library, as the runner sees it: while
the changes come, `GET /` is asked every 10 ms, and the runner's main thread's processor time is
read from /proc. Prints one JSON object.

    runner_changes.py RUNNER_PID ADDRESS PORT FOLDER VIDEOS CHANGES

The runner must be serving FOLDER already; this waits until the library lists all VIDEOS.
"""
import http.client
import json
import os
import statistics
import sys
import threading
import time

pid, address, port, folder = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
videos, changes = int(sys.argv[5]), int(sys.argv[6])
WINDOW = 2.0  # the reader's pause (250 ms), then what the change starts


def get(target):
    connection = http.client.HTTPConnection(address, port, timeout=30)
    connection.request("GET", target)
    answer = connection.getresponse()
    body = answer.read()
    connection.close()
    return answer.status, body


def listed():
    """Videos the library lists, at any depth."""
    status, body = get("/library")
    if status != 200:
        return None
    top = json.loads(body)
    return len(top["videos"]) + sum(folder["videos"] for folder in top["folders"])


def main_thread_ns():
    """Time the runner's main thread has run, from the scheduler's own count."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as stat:
        return int(stat.read().split()[0])


deadline = time.monotonic() + 600
while True:
    try:
        if listed() == videos:
            break
    except (OSError, ValueError):
        pass
    if time.monotonic() > deadline:
        raise SystemExit("the runner never listed the whole library")
    time.sleep(0.2)
# Until what the start began is over (the details of empty files are known at once, as unknown):
# the main thread idle for a whole second.
deadline = time.monotonic() + 300
while True:
    cpu = main_thread_ns()
    time.sleep(1)
    if main_thread_ns() - cpu < 5e6:
        break
    if time.monotonic() > deadline:
        raise SystemExit("the runner never came to rest")

samples = []  # (when asked, how long the answer took)
stop = threading.Event()


def ask_page():
    while not stop.is_set():
        started = time.monotonic()
        get("/")
        samples.append((started, time.monotonic() - started))
        time.sleep(0.01)


asker = threading.Thread(target=ask_page)
asker.start()
time.sleep(0.5)
cpu = main_thread_ns()
idle_from = time.monotonic()
time.sleep(WINDOW)
idle_ms = (main_thread_ns() - cpu) / 1e6
idle_worst = max(took for when, took in samples if when >= idle_from) * 1000

busy, worst = [], []
season = os.path.join(folder, "Series 50", "Season 5")
for i in range(changes):
    added = os.path.join(season, f"Added {i}.mkv")
    for adding in (True, False):
        cpu = main_thread_ns()
        since = time.monotonic()
        if adding:
            with open(added, "w") as file:
                file.write("v")
        else:
            os.remove(added)
        time.sleep(WINDOW)
        busy.append((main_thread_ns() - cpu) / 1e6 - idle_ms)
        worst.append(max(took for when, took in samples if when >= since) * 1000)
stop.set()
asker.join()
print(json.dumps({
    "idleMs": idle_ms, "idleWorstGetMs": idle_worst,
    "busyMedianMs": statistics.median(busy), "busyMaxMs": max(busy),
    "worstGetMedianMs": statistics.median(worst), "worstGetMaxMs": max(worst),
    "videosAfter": listed(),
}))
