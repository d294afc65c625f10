#!/usr/bin/python3
"""SIGTERM, SIGINT and SIGHUP end the desktop app `App` as "Exit" in its tray menu does.

Run inside a network namespace pair with a throwaway HOME (tests/support/isolated, in_lan) and
on a display of its own (tests/support/on_display):

    app_signal_test.py APP STORED_STATE_TOOL MDNS_PEER

For each signal the app serves a folder (resumed from the stored state) with a client connected
and an mDNS peer in the client namespace watching the announcement; then the signal comes. The
app must end with status 0 within a few seconds, having withdrawn the announcement (the peer sees
the service removed), closed the session (the client gets a close frame), ended its proxy, and
kept the stored state saying it was serving.
"""
import asyncio
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from app_harness import log_text, our_proxies, wait_for_proxy, websocket_listener
from lumora_test import TIME_FACTOR, fail, wait_for

APP, STATE_TOOL, MDNS_PEER = sys.argv[1], sys.argv[2], sys.argv[3]
WORK = Path(tempfile.mkdtemp(prefix="app-signal-"))
SERVICE_TYPE = "_http._tcp.local."
# The shutdown itself takes well under a second; this is the bound a session manager would allow.
EXIT_WITHIN = 5.0 * TIME_FACTOR

started = []


class Process:
    """A program whose standard output lines are collected as they come."""

    def __init__(self, command, env=None):
        self.err = WORK / f"process{len(started)}.err"
        with open(self.err, "wb") as err:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                            env=env, text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()
        started.append(self)

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line)

    def stderr(self):
        return self.err.read_text(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class MdnsWatcher(Process):
    """python3-zeroconf browsing for the announcement from the client namespace."""

    def __init__(self):
        super().__init__(["ip", "netns", "exec", os.environ["LUMORA_LAN_CLIENT_NS"], "/usr/bin/python3", MDNS_PEER,
                          "watch", SERVICE_TYPE])
        wait_for("the mDNS peer", lambda: self.events("ready"))

    def events(self, kind):
        found = []
        for line in list(self.lines):
            event = json.loads(line)
            if event["event"] == kind and event.get("name", "Lumora (Server)").startswith("Lumora (Server)"):
                found.append(event)
        return found

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10 * TIME_FACTOR)


class Client(threading.Thread):
    """A client app's connection, held open until the server ends it."""

    def __init__(self, address, port):
        super().__init__(daemon=True)
        self.url = f"ws://{address}:{port}/"
        self.opened = threading.Event()
        self.close_code = None
        self.failure = None
        self.start()

    def run(self):
        import websockets

        async def talk():
            async with websockets.connect(self.url, open_timeout=5 * TIME_FACTOR, ping_interval=None) as socket:
                self.opened.set()
                try:
                    async for _ in socket:
                        pass
                except websockets.ConnectionClosed:
                    pass
                self.close_code = socket.close_code

        try:
            asyncio.run(talk())
        except Exception as error:  # noqa: BLE001 - reported by the test
            self.failure = repr(error)


def end_with(number, videos):
    subprocess.run([STATE_TOOL, "set", "true", str(videos)], check=True, capture_output=True)
    watcher = MdnsWatcher()
    app = Process([APP], env=dict(os.environ, QT_LOGGING_RULES="lumora.navigation.debug=true"))
    pid = app.process.pid
    wait_for("the home page", lambda: "✓ =--> ServerHomeRoute" in app.stderr() or app.process.poll() is not None)
    if app.process.poll() is not None:
        fail(f"App ended: {app.stderr()}")
    wait_for_proxy(pid)
    address, port = wait_for("the WebSocket listener", lambda: websocket_listener(pid))[0]
    wait_for("the announcement", lambda: watcher.events("added"))
    client = Client(address, port)
    if not client.opened.wait(10 * TIME_FACTOR):
        fail(f"no connection to the app: {client.failure}")

    sent = time.monotonic()
    app.process.send_signal(number)
    try:
        status = app.process.wait(timeout=EXIT_WITHIN)
    except subprocess.TimeoutExpired:
        fail(f"{signal.Signals(number).name}: still running after {EXIT_WITHIN} s")
    elapsed = time.monotonic() - sent
    name = signal.Signals(number).name
    if status != 0:
        fail(f"{name}: the app ended with {status}")

    wait_for("the client to see the close", lambda: client.close_code is not None or client.failure, timeout=5)
    if client.close_code != 1005:
        fail(f"{name}: the client's connection ended with {client.close_code} {client.failure}")
    wait_for(f"{name}: the announcement to be withdrawn", lambda: watcher.events("removed"), timeout=5)
    wait_for(f"{name}: the proxy to end", lambda: not our_proxies(), timeout=5)
    stored = subprocess.run([STATE_TOOL, "get"], capture_output=True, text=True, check=True).stdout
    if "launched=true" not in stored:
        fail(f"{name}: the signal recorded a stop: {stored}")
    if f"{name} received: exiting." not in log_text():
        fail(f"{name}: not in the log file")
    watcher.close()
    print(f"{name}: ended with 0 after {elapsed:.2f} s")


def main():
    videos = WORK / "videos"
    videos.mkdir()
    (videos / "clip.mp4").write_bytes(os.urandom(64 * 1024))
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "32", "--SetDockType", "true", "--expand", "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            end_with(number, videos)
        print("app_signal_test: ok")
        return 0
    except AssertionError as error:
        print(f"app_signal_test: FAILED: {error}", file=sys.stderr)
        for process in started:
            print(f"--- {process.process.args}:\n{''.join(process.lines)}\n--- stderr:\n{process.stderr()}",
                  file=sys.stderr)
        print("--- log file:\n" + log_text(), file=sys.stderr)
        return 1
    finally:
        for process in started:
            process.stop()
        trayer.terminate()
        trayer.wait()


if __name__ == "__main__":
    sys.exit(main())
