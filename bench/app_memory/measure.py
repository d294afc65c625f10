#!/usr/bin/python3
"""One round of the app memory benchmark, on a display of its own with a tray host, inside a
network namespace pair (bench/app_memory/run.sh starts it so). Prints one JSON line:

  bare:    the bare Qt Quick window, resident memory once it is on screen and settled
  shown:   App on a first start (no folder, server stopped), window shown and settled
  serving: App serving VIDEOS (stored as running), details read, window hidden for HIDDEN seconds
  and the times from start to the first window and to serving (proxy started, web port answering).

  measure.py BARE APP STATE_TOOL VIDEOS HIDDEN_SECONDS
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

from Xlib import X, display, protocol

BARE, APP, STATE_TOOL, VIDEOS = (os.path.abspath(arg) for arg in sys.argv[1:5])
HIDDEN = float(sys.argv[5])
SETTLE = 5.0
WORK = Path(tempfile.mkdtemp(prefix="app-memory-"))


def wait_for(what, condition, timeout=60.0, every=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SystemExit("measure.py: timed out waiting for " + what)
        time.sleep(every)


def memory(pid, name):
    """Resident and anonymous memory of the process, in MiB. With APP_MEMORY_KEEP_SMAPS set to a
    folder, the process's whole smaps is kept there as NAME.smaps, for a breakdown by mapping."""
    keep = os.environ.get("APP_MEMORY_KEEP_SMAPS")
    if keep:
        Path(keep, name + ".smaps").write_text(Path(f"/proc/{pid}/smaps").read_text())
    fields = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
        name, value = line.split(":", 1)
        fields[name] = int(value.split()[0])
    return {"rss": fields["Rss"] / 1024, "anon": fields["Anonymous"] / 1024}


def fresh_home(name):
    root = WORK / name
    env = dict(os.environ)
    for var, sub in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")]:
        (root / sub).mkdir(parents=True, mode=0o700)
        env[var] = str(root / sub)
    return env


class Desktop:
    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                        "--height", "32", "--SetDockType", "true", "--expand", "true"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        selection = self.d.intern_atom(f"_NET_SYSTEM_TRAY_S{self.d.get_default_screen()}")
        wait_for("the tray host", lambda: self.d.get_selection_owner(selection) not in (X.NONE, 0))

    def windows(self, window=None):
        try:
            children = (window or self.root).query_tree().children
        except Exception:
            return
        for child in children:
            yield child
            yield from self.windows(child)

    def shown(self, title):
        for window in self.windows():
            try:
                if (window.get_wm_name() or "") == title and window.get_attributes().map_state == X.IsViewable:
                    return window
            except Exception:
                continue
        return None

    def close(self, window):
        protocols = self.d.intern_atom("WM_PROTOCOLS")
        delete = self.d.intern_atom("WM_DELETE_WINDOW")
        window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                                       data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        self.d.flush()


class Run:
    """One run of a program. With APP_MEMORY_HEAPTRACK set to a folder, App runs under heaptrack,
    which writes its record there. App is killed, not ended, so what the record counts as leaked is
    what was allocated at the moment of the measurement: `heaptrack_print -l 1 FILE` lists it by site."""

    def __init__(self, program, env):
        traced = os.environ.get("APP_MEMORY_HEAPTRACK") if program == APP else None
        command = ["heaptrack", program] if traced else [program]
        self.process = subprocess.Popen(command, env=env, cwd=traced or None, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        if traced:
            self.pid = wait_for("App under heaptrack", lambda: self._child(Path(program).name))

    def _child(self, name):
        for entry in Path("/proc").iterdir():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            if stat[stat.index("(") + 1:stat.rindex(")")] == name[:15]:
                status = (entry / "status").read_text()
                if any(line.split()[1:2] == [str(self.process.pid)] for line in status.splitlines()
                       if line.startswith("PPid:")):
                    return int(entry.name)
        return None

    def ended(self):
        return self.process.poll() is not None

    def stop(self):
        if self.pid != self.process.pid:
            os.kill(self.pid, signal.SIGKILL)
            self.process.wait(timeout=120)
        self.process.kill()
        self.process.wait()


def start(program, env, title, desktop):
    started = time.monotonic()
    run = Run(program, env)
    window = wait_for(title, lambda: desktop.shown(title))
    return run, window, time.monotonic() - started


def stop(run):
    run.stop()


def details_pending(port):
    try:
        with urllib.request.urlopen(f"http://{os.environ['LUMORA_LAN_SERVER_ADDR']}:{port}/media/details",
                                    timeout=5) as answer:
            return json.load(answer)["pending"]
    except (OSError, ValueError, KeyError):
        return None


def web_port_answers(port):
    return details_pending(port) is not None


def main():
    desktop = Desktop()
    result = {}
    try:
        process, _, _ = start(BARE, fresh_home("bare"), "Bare window", desktop)
        time.sleep(SETTLE)
        result["bare"] = memory(process.pid, "bare")
        stop(process)

        env = fresh_home("shown")
        process, _, first_window = start(APP, env, "Server GUI", desktop)
        time.sleep(SETTLE)
        result["shown"] = memory(process.pid, "shown")
        result["firstWindowSeconds"] = first_window
        stop(process)

        env = fresh_home("serving")
        port = 8470
        Path(env["XDG_CONFIG_HOME"], "Lumora").mkdir()
        Path(env["XDG_CONFIG_HOME"], "Lumora", "LumoraServer.conf").write_text(f"[General]\nwebPort={port}\n")
        subprocess.run([STATE_TOOL, "set", "true", VIDEOS], env=env, check=True, capture_output=True)
        started = time.monotonic()
        process, window, _ = start(APP, env, "Server GUI", desktop)
        wait_for("the web port", lambda: web_port_answers(port))
        result["servingSeconds"] = time.monotonic() - started
        wait_for("the details", lambda: details_pending(port) == 0, timeout=300, every=0.5)
        result["detailsSeconds"] = time.monotonic() - started
        result["servingShown"] = memory(process.pid, "servingShown")
        desktop.close(window)
        wait_for("the window to hide", lambda: not desktop.shown("Server GUI"))
        time.sleep(HIDDEN)
        result["serving"] = memory(process.pid, "serving")
        if process.ended():
            raise SystemExit("measure.py: App ended while hidden")
        stop(process)
    finally:
        desktop.trayer.terminate()
    print(json.dumps(result))


if __name__ == "__main__":
    main()
