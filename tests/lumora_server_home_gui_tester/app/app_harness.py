"""What the tests of the real desktop app share: its files under the test's HOME, and finding its
processes and ports (other tests run copies of their own meanwhile)."""
import os
import re
import subprocess
from pathlib import Path

from lumora_test import fail, wait_for

HOME = Path(os.environ["HOME"])
CACHE = Path(os.environ.get("XDG_CACHE_HOME", HOME / ".cache"))
LOG_FILE = CACHE / "Lumora" / "LumoraServer" / "app_logs.txt"


def log_text():
    return LOG_FILE.read_text(errors="replace") if LOG_FILE.exists() else ""


def listening_ports(pid):
    """TCP ports the process listens on, from `ss`."""
    out = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True).stdout
    ports = []
    for line in out.splitlines():
        if f"pid={pid}," in line:
            local = line.split()[3]
            ports.append((local.rsplit(":", 1)[0].strip("[]"), int(local.rsplit(":", 1)[1])))
    return ports


def websocket_listener(pid):
    """The (address, port) of the WebSocket server among the process's listeners (it also listens for
    the web player and TVs), as its log names the port; empty until both agree."""
    started = re.findall(r"WebSocket server \S+ started on port (\d+)", log_text())
    if not started:
        return []
    return [listener for listener in listening_ports(pid) if listener[1] == int(started[-1])]


def children_named(pid, name):
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        if comm == name and (pid is None or ppid == pid):
            found.append(int(entry.name))
    return found


def wait_for_proxy(pid, what="the proxy to start"):
    """The proxy the app `pid` starts once its server is up. Serving starts in logged steps (the
    WebSocket server, the announcement's probes, the web port, the proxy's copy and start), whose
    total time follows the machine's load: the bound is on a step that logs nothing, and a start
    the app gave up on fails at once with its reason."""
    def started():
        text = log_text()
        if "The video proxy cannot start" in text:
            fail("the app gave up starting its proxy: " + text[text.index("The video proxy cannot start"):][:300])
        return children_named(pid, "proxy_vorn")

    return wait_for(what, started, progress=lambda: len(log_text()))


def our_proxies():
    """Running proxies started from this test's copy of the program (other tests run their own)."""
    runtime = os.environ["XDG_RUNTIME_DIR"]
    found = []
    for pid in children_named(None, "proxy_vorn"):
        try:
            program = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode()
        except OSError:
            continue
        if program.startswith(runtime + "/"):
            found.append(pid)
    return found
