#!/usr/bin/python3
"""The packages' programs, unpacked into a throwaway tree (dpkg-deb -x; never installed on this
machine), serve a folder to an independent client on a private LAN.

    installed_test.py CASE DEB_FOLDER LAN_CLIENT SERVER_CODE STORED_STATE_TOOL

Run inside tests/support/in_lan (server namespace) with a throwaway HOME, on a display of its
own. CASE:
  system_unit  the system unit's ExecStart line, with /etc/lumora-server/headless.conf set to a
               folder, run as systemd would run it (an unprivileged user, its environment,
               $STATE_DIRECTORY, SIGTERM to the runner alone); the client gets a room and a
               range, SIGTERM ends the runner with status 0 and its proxy with it.
  user_unit    the same with the user unit and ~/.config/lumora-server/headless.conf.
  app          the installed App, resuming to serve from its stored state, found and used by the
               client; it loads its native plug-in from the unpacked library folder.
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from lumora_test import TIME_FACTOR, fail, wait_for

CASE, DEBS, LAN_CLIENT, CODE, STATE_TOOL = sys.argv[1:6]
WORK = Path(tempfile.mkdtemp(prefix="packaging-installed-"))
ROOT = WORK / "root"
STOP_WITHIN = 10.0 * TIME_FACTOR


def unpack():
    for deb in sorted(Path(DEBS).glob("*.deb")):
        subprocess.run(["dpkg-deb", "-x", str(deb), str(ROOT)], check=True)


def proxies_in_namespace():
    """proxy_vorn processes of this test's server namespace (other tests run their own)."""
    pids = subprocess.run(["ip", "netns", "pids", os.environ["LUMORA_LAN_SERVER_NS"]],
                          capture_output=True, text=True).stdout.split()
    found = []
    for pid in pids:
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() == "proxy_vorn":
                found.append(int(pid))
        except OSError:
            pass
    return found


def make_videos():
    videos = WORK / "My Videos"
    videos.mkdir()
    (videos / "a.mp4").write_bytes(b"0123456789abcdefghij")
    (videos / "b.mkv").write_bytes(b"matroska")
    (videos / "notes.txt").write_bytes(b"not a video")
    return videos


def client():
    """The LAN client from the client namespace: announcement, room, a ranged GET of a.mp4."""
    expected = b"abcdef".hex()
    result = subprocess.run(["ip", "netns", "exec", os.environ["LUMORA_LAN_CLIENT_NS"], "/usr/bin/python3",
                             LAN_CLIENT, CODE, "a.mp4", expected, "10", "a.mp4", "b.mkv"],
                            capture_output=True, text=True, timeout=90 * TIME_FACTOR)
    if result.returncode != 0:
        fail(f"the client failed: {result.stdout}{result.stderr}")
    return result.stdout.strip()


def unit_settings(unit_file):
    """The [Service] keys of a unit (a key given twice keeps every value, in order)."""
    settings = {}
    section = None
    for line in unit_file.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith(("#", ";")):
            continue
        if line.startswith("["):
            section = line
            continue
        if section == "[Service]":
            key, value = line.split("=", 1)
            settings.setdefault(key, []).append(value)
    return settings


def environment_file(path):
    """systemd's EnvironmentFile= reading of the plain NAME=value lines our config uses."""
    values = {}
    for line in path.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith(("#", ";")):
            continue
        key, value = line.split("=", 1)
        values[key.strip()] = shlex.split(value)[0] if value.strip() else ""
    return values


def exec_start_arguments(line, variables):
    """ExecStart= as systemd expands it: ${NAME} is one word, $NAME splits on white space."""
    arguments = []
    for word in shlex.split(line):
        whole = re.fullmatch(r"\$\{(\w+)\}", word)
        if whole:
            arguments.append(variables.get(whole.group(1), ""))
        else:
            arguments.append(re.sub(r"\$\{(\w+)\}", lambda m: variables.get(m.group(1), ""), word))
    return arguments


def wait_for_tv_module(pid, folder):
    """Serving with TVs on loads the TV media server's module from the package's private folder."""
    modules = sorted(ROOT.glob(f"usr/lib/*/{folder}/lumora_tv_media_server.so"))
    if not modules:
        fail(f"no TV media server module in {folder}")
    wait_for(f"the installed TV module {modules[0]} to be loaded",
             lambda: str(modules[0].resolve()) in Path(f"/proc/{pid}/maps").read_text())


def run_unit(unit_path, config_path, specifiers, extra_environment):
    unit = ROOT / unit_path.lstrip("/")
    settings = unit_settings(unit)
    videos = make_videos()
    def resolve(path):
        path = path.replace("%E", specifiers["%E"])
        return ROOT / path.lstrip("/") if path.startswith("/etc/") else Path(path)

    # The administrator's edit: the shipped configuration with the folder set.
    config = resolve(config_path)
    config.parent.mkdir(parents=True, exist_ok=True)
    shipped = (ROOT / "etc/lumora-server/headless.conf").read_text()
    config.write_text(re.sub(r"(?m)^LUMORA_FOLDER=.*$", f'LUMORA_FOLDER="{videos}"', shipped))

    environment_files = [resolve(value.lstrip("-")) for value in settings["EnvironmentFile"]]
    if environment_files != [config]:
        fail(f"the unit reads {environment_files}, not {config}")
    variables = dict(extra_environment)
    for assignment in settings.get("Environment", []):
        for pair in shlex.split(assignment):
            key, value = pair.split("=", 1)
            for specifier, replacement in specifiers.items():
                value = value.replace(specifier, replacement)
            variables[key] = value
    variables.update(environment_file(config))
    (exec_start,) = settings["ExecStart"]
    arguments = exec_start_arguments(exec_start, variables)
    if arguments[0] != "/usr/bin/lumora_headless":
        fail(f"ExecStart runs {arguments[0]}")
    arguments[0] = str(ROOT / "usr/bin/lumora_headless")
    if settings.get("KillMode") != ["mixed"]:
        fail("the unit would signal the proxy along with the runner")

    environment = dict(os.environ, **variables)
    prefix = []
    if "User" in settings:
        # The system unit's own user cannot be made here: "nobody" stands in for it, with what
        # systemd gives such a service: no XDG folders, HOME at the user's home (the state
        # folder, as the package's postinst makes it), StateDirectory= and RuntimeDirectory= owned
        # by the user and private to it; the videos readable by others.
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            environment.pop(key, None)
        environment["HOME"] = variables["STATE_DIRECTORY"]
        WORK.chmod(0o755)
        prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
    for key in ("XDG_RUNTIME_DIR", "STATE_DIRECTORY"):
        if key in variables:
            Path(variables[key]).mkdir(mode=0o700, parents=True, exist_ok=True)
            if prefix:
                shutil.chown(variables[key], "nobody", "nogroup")
    log = open(WORK / "runner.log", "wb")
    runner = subprocess.Popen(prefix + arguments, stdout=log, stderr=subprocess.STDOUT, env=environment)
    try:
        seen = client()
        print(f"{CASE}: {seen}")
        wait_for_tv_module(runner.pid, "lumora-server-headless")
        runner.send_signal(signal.SIGTERM)
        try:
            status = runner.wait(timeout=STOP_WITHIN)
        except subprocess.TimeoutExpired:
            fail(f"still running {STOP_WITHIN} s after SIGTERM")
        if status != 0:
            fail(f"the runner ended with {status} on SIGTERM")
        wait_for("the proxy to end with the runner", lambda: not proxies_in_namespace(), timeout=5)
        if "STATE_DIRECTORY" in variables and not any(Path(variables["STATE_DIRECTORY"]).rglob("*.sqlite")):
            fail("the stored state is not in $STATE_DIRECTORY")
    except AssertionError:
        print((WORK / "runner.log").read_text(errors="replace"), file=sys.stderr)
        raise
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()


def run_app():
    videos = make_videos()
    subprocess.run([STATE_TOOL, "set", "true", str(videos)], check=True, capture_output=True)
    err = open(WORK / "app.err", "wb")
    app = subprocess.Popen([str(ROOT / "usr/bin/App")], stdout=err, stderr=subprocess.STDOUT)
    cache = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache"))
    log_file = cache / "Lumora" / "LumoraServer" / "app_logs.txt"
    try:
        seen = client()
        print(f"app: {seen}")
        # The plug-in is loaded before the log file opens: the process's own mappings show it.
        maps = Path(f"/proc/{app.pid}/maps").read_text()
        plugins = sorted(ROOT.glob("usr/lib/*/lumora-server/liblumora_server_home_gui_package.so"))
        if not plugins or str(plugins[0].resolve()) not in maps:
            fail(f"App did not load the installed plug-in {plugins}")
        wait_for_tv_module(app.pid, "lumora-server")
        app.send_signal(signal.SIGTERM)
        try:
            status = app.wait(timeout=STOP_WITHIN)
        except subprocess.TimeoutExpired:
            fail(f"still running {STOP_WITHIN} s after SIGTERM")
        if status != 0:
            fail(f"App ended with {status} on SIGTERM")
        wait_for("the proxy to end with the app", lambda: not proxies_in_namespace(), timeout=5)
    except AssertionError:
        print((WORK / "app.err").read_text(errors="replace"), file=sys.stderr)
        print(log_file.read_text(errors="replace") if log_file.exists() else "(no log file)", file=sys.stderr)
        raise
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def main():
    try:
        unpack()
        if CASE == "system_unit":
            # What systemd gives the system unit (StateDirectory=, RuntimeDirectory=, %t = /run),
            # moved into the work folder.
            run_unit("/lib/systemd/system/lumora-headless.service", "/etc/lumora-server/headless.conf",
                     {"%t": str(WORK / "run"), "%E": "/etc"},
                     {"STATE_DIRECTORY": str(WORK / "var/lib/lumora-server")})
        elif CASE == "user_unit":
            config_home = os.environ.get("XDG_CONFIG_HOME", str(Path.home() / ".config"))
            run_unit("/usr/lib/systemd/user/lumora-headless.service", "%E/lumora-server/headless.conf",
                     {"%t": os.environ["XDG_RUNTIME_DIR"], "%E": config_home}, {})
        elif CASE == "app":
            run_app()
        else:
            fail(f"unknown case {CASE}")
        print(f"installed_test {CASE}: ok")
        return 0
    except AssertionError as error:
        print(f"installed_test {CASE}: FAILED: {error}", file=sys.stderr)
        return 1
    finally:
        subprocess.run(["rm", "-rf", str(WORK)])


if __name__ == "__main__":
    sys.exit(main())
