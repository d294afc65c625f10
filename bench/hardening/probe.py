"""The hostile-network probes, run from the client namespace against a running lumora_headless:

  probe.py ADDRESS WS_PORT RUNNER_PID RUNNER_LOG

1. Idle sockets: opens 1,100 TCP connections to the WebSocket port that never send a byte, while
   the runner's open-file limit is 1,024; measures the runner's CPU time over 10 s of that, then
   how long a fresh client waits for its room.
2. Proxy deaths: kills proxy_vorn 5 times (SIGKILL) while streaming; after each, the next ranged
   request on the same link must succeed.
3. Log size: sends 20 frames of 1 MiB (one huge JSON number each) and reports how much the log grew.
Prints one line per figure.
"""
import asyncio
import json
import os
import resource
import signal
import socket
import sys
import time
import urllib.parse
import urllib.request

import websockets

address, ws_port, runner_pid, runner_log = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
room_request = json.dumps({"action": "createRoom", "success": True, "message": "", "token": "",
                           "data": {"room_name": "Probe"}})


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


async def get_room():
    async with websockets.connect(f"ws://{address}:{ws_port}/", max_size=None, open_timeout=60) as ws:
        await ws.send(room_request)
        while True:
            message = json.loads(await asyncio.wait_for(ws.recv(), 60))
            if message.get("type") != "ping":
                return message["data"]


def idle_sockets():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    held = []
    for _ in range(1100):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect((address, ws_port))
        except BlockingIOError:
            pass
        held.append(s)
    time.sleep(1)
    before = cpu_seconds(runner_pid)
    time.sleep(10)
    used = cpu_seconds(runner_pid) - before
    print(f"idle sockets: runner CPU while 1,100 idle sockets are held: {used:.2f} s over 10 s")
    started = time.time()
    asyncio.run(get_room())
    print(f"idle sockets: a fresh client got its room after {time.time() - started:.2f} s "
          f"(the request-head timeout is 10 s)")
    for s in held:
        s.close()


def proxy_pids():
    """The runner's own proxy_vorn children (other tests may run proxies of their own)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/status") as status:
                    fields = dict(line.split(":\t", 1) for line in status.read().splitlines() if ":\t" in line)
                if fields.get("Name", "").strip() == "proxy_vorn" and int(fields["PPid"]) == runner_pid:
                    pids.append(int(entry))
            except (OSError, KeyError, ValueError):
                pass
    return pids


def fetch(url):
    request = urllib.request.Request(url, headers={"Range": "bytes=0-1023"})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, len(answer.read())
    except OSError as error:
        return str(error), 0


def proxy_deaths(room):
    link = room["link_to_videos"]
    name = room["video_files"][0]["path"].rsplit("/", 1)[1]
    url = link + urllib.parse.quote(name)
    ok = 0
    for _ in range(5):
        before = proxy_pids()
        for pid in before:
            os.kill(pid, signal.SIGKILL)
        started = time.time()
        # Requests in the moment between the death and the new instance are refused.
        refused = 0
        while time.time() - started < 10:
            status, length = fetch(url)
            if status == 206:
                break
            refused += 1
            time.sleep(0.01)
        ok += status == 206 and length == 1024
        print(f"proxy deaths: killed {before}, served again after {time.time() - started:.3f} s "
              f"({refused} requests refused meanwhile), now {proxy_pids()}")
        time.sleep(0.5)
    print(f"proxy deaths: {ok} of 5 kills were followed by a working proxy on the same link")


async def big_frames():
    before = os.path.getsize(runner_log)
    number = "9" * (1024 * 1024 - 16)
    async with websockets.connect(f"ws://{address}:{ws_port}/", max_size=None) as ws:
        for _ in range(20):
            await ws.send('{"action":' + number + "}")
        await ws.send(room_request)
        while json.loads(await asyncio.wait_for(ws.recv(), 30)).get("type") == "ping":
            pass
    time.sleep(0.5)
    grown = os.path.getsize(runner_log) - before
    print(f"log size: 20 frames of 1 MiB grew the log by {grown} bytes")


if __name__ == "__main__":
    mode = os.environ.get("PROBE", "all")
    if mode in ("all", "idle"):
        idle_sockets()
    if mode in ("all", "proxy"):
        proxy_deaths(asyncio.run(get_room()))
    if mode in ("all", "log"):
        asyncio.run(big_frames())
