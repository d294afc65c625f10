#!/usr/bin/python3
"""The desktop app `App` as a user meets it, on a virtual display with a tray host (trayer).

Run inside a network namespace pair with a throwaway HOME (tests/support/isolated, in_lan) and
on a display of its own (tests/support/on_display):

    app_shell_test.py CASE APP STORED_STATE_TOOL

Cases: single_copy, close_and_tray, preferences.
"""
import asyncio
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from Xlib import X, Xatom, display, protocol

from app_harness import HOME, LOG_FILE, log_text, our_proxies, wait_for_proxy, websocket_listener
from lumora_test import TIME_FACTOR, fail, wait_for

CASE, APP, STATE_TOOL = sys.argv[1], sys.argv[2], sys.argv[3]
CONFIG = Path(os.environ.get("XDG_CONFIG_HOME", HOME / ".config"))
AUTOSTART = CONFIG / "autostart" / "lumora-server.desktop"
PREFS = CONFIG / "Lumora" / "LumoraServer.conf"
TITLE = "Server GUI"
WORK = Path(tempfile.mkdtemp(prefix="app-shell-"))

started = []


class App:
    """One run of the program, its output kept in files."""

    count = 0

    def __init__(self, extra_env=None):
        App.count += 1
        self.out = WORK / f"app{App.count}.out"
        self.err = WORK / f"app{App.count}.err"
        env = dict(os.environ, QT_LOGGING_RULES="lumora.navigation.debug=true")
        env.update(extra_env or {})
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            self.process = subprocess.Popen([APP], stdout=out, stderr=err, env=env, stdin=subprocess.DEVNULL)
        started.append(self)

    def stdout(self):
        return self.out.read_text(errors="replace")

    def stderr(self):
        return self.err.read_text(errors="replace")

    def wait(self, timeout=20.0):
        try:
            return self.process.wait(timeout=timeout * TIME_FACTOR)
        except subprocess.TimeoutExpired:
            fail(f"App {self.process.pid} still runs; its output: {self.stdout()} {self.stderr()}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Desktop:
    """The X display: windows by title, close requests, clicks, and the tray host."""

    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                        "--height", "32", "--SetDockType", "true", "--expand", "true"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the tray host", self._tray_manager)

    def _tray_manager(self):
        selection = self.d.intern_atom(f"_NET_SYSTEM_TRAY_S{self.d.get_default_screen()}")
        return self.d.get_selection_owner(selection) not in (X.NONE, 0)

    def windows(self, window=None):
        window = window or self.root
        try:
            children = window.query_tree().children
        except Exception:
            return
        for child in children:
            yield child
            yield from self.windows(child)

    def title(self, window):
        try:
            name = window.get_full_property(self.d.intern_atom("_NET_WM_NAME"), 0)
            if name:
                return name.value.decode(errors="replace")
            return window.get_wm_name() or ""
        except Exception:
            return ""

    def window_titled(self, title):
        for window in self.windows():
            if self.title(window) == title:
                return window
        return None

    def viewable(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except Exception:
            return False

    def close(self, window):
        """What a window manager sends when the user presses the close button."""
        protocols = self.d.intern_atom("WM_PROTOCOLS")
        delete = self.d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.d.flush()

    def tray_icon(self, pid):
        """The window our process embedded in the tray host."""
        pid_atom = self.d.intern_atom("_NET_WM_PID")
        for window in self.windows():
            try:
                prop = window.get_full_property(pid_atom, Xatom.CARDINAL)
            except Exception:
                continue
            if not prop or prop.value[0] != pid:
                continue
            geometry = window.get_geometry()
            parent = window.query_tree().parent
            if parent != self.root and geometry.width <= 64 and geometry.height <= 64 and self.viewable(window):
                return window
        return None

    def raise_to_top(self, window):
        """Puts the top-level window holding `window` above every other, as a panel would stay."""
        while True:
            parent = window.query_tree().parent
            if parent == self.root:
                break
            window = parent
        window.configure(stack_mode=X.Above)
        self.d.sync()

    def click(self, window, button, x=None, y=None):
        geometry = window.get_geometry()
        x = geometry.width // 2 if x is None else x
        y = geometry.height // 2 if y is None else y
        subprocess.run(["xdotool", "mousemove", "--window", str(window.id), str(x), str(y),
                        "click", str(button)], check=True)

    def popup_menus(self, pid):
        """Viewable override-redirect windows of the process: its open menus."""
        pid_atom = self.d.intern_atom("_NET_WM_PID")
        found = []
        for window in self.root.query_tree().children:
            try:
                attributes = window.get_attributes()
                prop = window.get_full_property(pid_atom, Xatom.CARDINAL)
            except Exception:
                continue
            if attributes.override_redirect and attributes.map_state == X.IsViewable and prop and prop.value[0] == pid:
                found.append(window)
        return found


def room_created(address, port):
    """A client creates a room over the WebSocket server and gets the video list back."""
    import websockets

    async def talk():
        async with websockets.connect(f"ws://{address}:{port}/", open_timeout=5 * TIME_FACTOR) as socket:
            room = {"room_id": "", "room_name": "Living room", "link_to_videos": "", "video_files": [], "video": None}
            await socket.send(json.dumps({"action": "createRoom", "data": room}))
            deadline = time.monotonic() + 10 * TIME_FACTOR
            while time.monotonic() < deadline:
                reply = await asyncio.wait_for(socket.recv(), timeout=10 * TIME_FACTOR)
                if '"createRoom"' in reply:
                    return reply
        return None

    return asyncio.run(talk())


def start_and_wait_for_window(desktop, **kwargs):
    app = App(**kwargs)
    window = wait_for("the window", lambda: (w := desktop.window_titled(TITLE)) and desktop.viewable(w) and w)
    # The root application opens the home route once the start-up sequence has ended.
    wait_for("the home page", lambda: "✓ =--> ServerHomeRoute" in app.stderr() or app.process.poll() is not None)
    if app.process.poll() is not None:
        fail(f"App ended: {app.stdout()} {app.stderr()}")
    return app, window


def case_single_copy(desktop):
    first, window = start_and_wait_for_window(desktop)
    # The start-up lines: the log file's path on standard output, the rest in the file.
    if "logFilePath: " + str(LOG_FILE) not in first.stdout():
        fail("no logFilePath line on standard output: " + first.stdout())
    if "Auto-launch successfully enabled" not in log_text():
        fail("the log file lacks the launch-at-login line: " + log_text())
    # Navigation goes to the developer channel, never to the log file.
    if "=-->" in log_text():
        fail("a navigation line reached the log file")
    entry = AUTOSTART.read_text()
    if f'Exec="{os.path.realpath(APP)}"' not in entry and f'Exec="{APP}"' not in entry:
        fail("the autostart entry does not start this program: " + entry)

    # Hidden by its close button, then brought back by a second copy, which ends with 0 and
    # writes nothing to the log file.
    desktop.close(window)
    wait_for("the window to hide", lambda: not desktop.viewable(window))
    if first.process.poll() is not None:
        fail("closing the window ended the application")
    logged = log_text()
    second = App()
    if second.wait() != 0:
        fail("the second copy ended with " + str(second.process.returncode))
    wait_for("the first window to come back", lambda: desktop.viewable(window))
    if "Error focusing running instance" in second.stdout():
        fail("focusing failed: " + second.stdout())

    # Twenty copies started in the same instant: none becomes a second server.
    copies = [App() for _ in range(20)]
    statuses = [copy.wait(30) for copy in copies]
    if statuses != [0] * 20:
        fail(f"exit statuses of the copies: {statuses}")
    if first.process.poll() is not None:
        fail("the first copy ended")
    if log_text() != logged:
        fail("a later copy wrote to the log file: " + log_text()[len(logged):])
    titled = [w for w in desktop.windows() if desktop.title(w) == TITLE and desktop.viewable(w)]
    if len(titled) != 1:
        dump = [(hex(w.id), desktop.title(w), desktop.viewable(w)) for w in desktop.windows() if desktop.title(w)]
        fail(f"{len(titled)} windows titled {TITLE}; titled windows: {dump}")

    # The next start finds launch at login enabled.
    first.kill()
    wait_for("the window to go", lambda: desktop.window_titled(TITLE) is None)
    third, _ = start_and_wait_for_window(desktop)
    if "Auto-launch was already enabled" not in log_text():
        fail("the second start did not find launch at login enabled: " + log_text())
    if log_text().count("logFilePath") != 0:
        fail("the logFilePath line went to the file")
    third.kill()


def case_close_and_tray(desktop):
    videos = WORK / "videos"
    videos.mkdir()
    (videos / "clip.mp4").write_bytes(os.urandom(64 * 1024))
    subprocess.run([STATE_TOOL, "set", "true", str(videos)], check=True, capture_output=True)

    app, window = start_and_wait_for_window(desktop)
    pid = app.process.pid
    wait_for_proxy(pid)
    ports = wait_for("the WebSocket listener", lambda: websocket_listener(pid))
    address, port = ports[0]

    # Close hides the window; the server keeps answering.
    desktop.close(window)
    wait_for("the window to hide", lambda: not desktop.viewable(window))
    reply = room_created(address, port)
    if not reply or "clip.mp4" not in reply:
        fail(f"no room with the video from the hidden app: {reply}")

    # A left click on the tray icon shows the window, without a menu.
    icon = wait_for("the tray icon", lambda: desktop.tray_icon(pid))
    desktop.click(icon, 1)
    wait_for("the window to come back", lambda: desktop.viewable(window))
    time.sleep(0.3)
    if desktop.popup_menus(pid):
        fail("a left click opened the menu")

    # A right click opens the menu; "Exit" (its second item) ends the app and the proxy. Without a
    # window manager nothing keeps the tray above the window, so it is raised. Hiding the window
    # instead raced: for 400 ms after its window loses the focus, Qt on X11 still counts the app
    # as active, and the deactivation that follows closes a menu opened in the meantime.
    desktop.raise_to_top(icon)
    desktop.click(icon, 3)
    menu = wait_for("the tray menu", lambda: desktop.popup_menus(pid))[0]
    geometry = menu.get_geometry()
    desktop.click(menu, 1, geometry.width // 2, geometry.height * 3 // 4)
    if app.wait(15) != 0:
        fail("Exit ended the app with " + str(app.process.returncode))
    wait_for("the proxy to end", lambda: not our_proxies(), timeout=10)

    # Exit stopped nothing: the stored state still says the server ran, and the next start serves.
    stored = subprocess.run([STATE_TOOL, "get"], capture_output=True, text=True, check=True).stdout
    if "launched=true" not in stored:
        fail("Exit recorded a stop: " + stored)
    again, _ = start_and_wait_for_window(desktop)
    wait_for_proxy(again.process.pid, "the proxy to start again")
    again.kill()


def case_preferences(desktop):
    """Stored appearance preferences never keep the app from starting: dark, unknown, another language."""
    for prefs in ["[General]\ntheme=dark\n", "[General]\ntheme=teal\nfonts=Nonexistent Sans\n", "[General]\nlocale=de\n"]:
        PREFS.parent.mkdir(parents=True, exist_ok=True)
        PREFS.write_text(prefs)
        app, _ = start_and_wait_for_window(desktop)
        app.kill()
        wait_for("the window to go", lambda: desktop.window_titled(TITLE) is None)


def main():
    desktop = Desktop()
    try:
        {"single_copy": case_single_copy, "close_and_tray": case_close_and_tray,
         "preferences": case_preferences}[CASE](desktop)
        print(f"app_shell_test {CASE}: ok")
        return 0
    except AssertionError as error:
        print(f"app_shell_test {CASE}: FAILED: {error}", file=sys.stderr)
        for app in started:
            print(f"--- App {app.process.pid} stdout:\n{app.stdout()}\n--- stderr:\n{app.stderr()}", file=sys.stderr)
        print("--- log file:\n" + log_text(), file=sys.stderr)
        return 1
    finally:
        for app in started:
            app.kill()
        desktop.trayer.terminate()


if __name__ == "__main__":
    sys.exit(main())
