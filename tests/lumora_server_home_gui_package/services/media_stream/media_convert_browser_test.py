"""Films whose picture the browser cannot decode, played by the web player through the server's
real-time conversion, in a real browser against the real runner, phase by phase.

    media_convert_browser_test.py RUNNER FOLDER WORK_DIR

Runs in the client namespace of tests/support/in_lan; starts the runner in the server namespace
with room for one conversion at a time. Each phase prints PASS or what failed.
"""

import os
import re
import socket
import sys
import urllib.parse

from selenium.webdriver.common.by import By

from browser_session import Runner, ffmpeg_children, leave_and_see_ended, run_phases, wait
from lumora_test import TIME_FACTOR

runner_program, folder, work = sys.argv[1:4]

# Each film, the size its picture must show upright, and the sound it has.
FILMS = [("HEVC film.mkv", 320, 240), ("IMG_4821.MOV", 180, 320), ("Old camera.avi", 320, 240)]


class Test:
    def __init__(self):
        self.runner = Runner(runner_program, os.environ["LUMORA_LAN_SERVER_NS"], os.path.join(work, "state"),
                             os.path.join(work, "runner.log"), {"LUMORA_CONVERSIONS": "1"})
        self.driver = None
        self.url = None

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def video(self, what):
        return self.js("const v = document.getElementById('video'); return " + what)

    def settle(self):
        """Leaves the page and waits until the conversions it asked for have ended, so the runner
        has room for one."""
        self.driver.get("about:blank")
        wait(self.driver, lambda: ffmpeg_children(self.runner.process.pid) == [], "earlier conversions to end")

    def open(self, name, settle=True):
        """Opens `name` in the player, from the start even where an earlier phase left it."""
        if settle:
            self.settle()
        self.driver.get(self.url + "#play=" + urllib.parse.quote(name, safe=""))
        shown = lambda element: self.js(f"return !document.getElementById('{element}').hidden")
        # A player opened before the room came says so until the room brings the video link, and
        # then opens the film again (offering to resume it, say): that message is not an answer.
        waiting_for_link = lambda: self.js("return document.getElementById('notice-text').textContent") \
            == "The server has not given a link to its videos yet."
        wait(self.driver, lambda: shown("resume") or (shown("notice") and not waiting_for_link())
             or self.video("v.getAttribute('src')"), f"the player to take {name}")
        if shown("resume"):
            self.js("document.getElementById('restart-button').click()")

    def wait_playing(self, past, what):
        wait(self.driver, lambda: (self.video("v.currentTime") or 0) > past or self.video("v.error && v.error.code")
             or self.js("return !document.getElementById('notice').hidden && "
                        "!/Preparing/.test(document.getElementById('notice-text').textContent)"),
             f"{what} to play past {past} s", timeout=40)
        error = self.video("v.error && (v.error.code + ' ' + v.error.message)")
        notice = self.js("const n = document.getElementById('notice'); return n.hidden ? '' : n.textContent")
        assert not error and (self.video("v.currentTime") or 0) > past, f"{what}: error {error}, notice {notice!r}"

    # -------------------------------------------------------------- phases

    def films_play_converted_upright_with_sound(self):
        for name, width, height in FILMS:
            self.open(name)
            wait(self.driver, lambda: "/stream/" in (self.video("v.getAttribute('src') || ''")), f"{name} streamed")
            source = self.video("v.getAttribute('src')")
            assert "mode=convert" in source and "height=1080" in source, f"{name}: the stream asked is {source}"
            self.wait_playing(1.5, name)
            shown = self.video("[v.videoWidth, v.videoHeight, v.webkitVideoDecodedByteCount, "
                               "v.webkitAudioDecodedByteCount]")
            assert shown[:2] == [width, height], f"{name}: the picture is {shown[0]}x{shown[1]}, not {width}x{height}"
            assert shown[2] > 0 and shown[3] > 0, f"{name}: decoded picture/sound bytes {shown[2:]}"
            assert self.js("return document.getElementById('notice').hidden"), f"{name}: a message stays on show"

    def seek_to_the_middle_plays_from_there(self):
        name = FILMS[0][0]
        self.open(name)
        self.wait_playing(0.5, name)
        self.js("""const seek = document.getElementById('seek'); seek.value = 10;
                   seek.dispatchEvent(new Event('change'))""")
        begins = lambda: float(re.search(r"start=([0-9.]+)", self.video("v.getAttribute('src')")).group(1))
        wait(self.driver, lambda: begins() > 0, "a stream from the middle")
        assert 9 <= begins() <= 10, f"a seek to 10 s gave a stream from {begins()} s (a key frame every second)"
        assert "mode=convert" in self.video("v.getAttribute('src')")
        self.wait_playing(1.0, "the stream from the middle")
        shown = self.js("return document.getElementById('time-now').textContent")
        at = begins() + self.video("v.currentTime")
        assert abs(int(shown.split(":")[1]) - at) <= 1.5, f"the timeline says {shown!r} {at:.1f} s into the film"

    def picture_subtitles_are_burnt_in(self):
        self.open("Subtitled.mkv")
        choice = self.driver.find_element(By.ID, "subtitle-choice")
        wait(self.driver, choice.is_displayed, "the subtitle offered")
        choice.click()
        entries = self.driver.find_elements(By.CSS_SELECTOR, "#menu .menu-item")
        assert [e.get_attribute("textContent") for e in entries][0] == "Off" and len(entries) == 2, \
            f"the subtitle menu offers {[e.get_attribute('textContent') for e in entries]}"
        assert entries[1].is_enabled(), "the picture subtitle cannot be chosen"
        entries[1].click()
        wait(self.driver, lambda: "burn=0" in (self.video("v.getAttribute('src') || ''")), "a stream with it burnt in")
        assert "mode=convert" in self.video("v.getAttribute('src')")
        self.wait_playing(1.0, "the film with its subtitle")
        # The subtitle's box is dark where the test picture has bright colours.
        pixel = """const c = document.createElement('canvas'); c.width = v.videoWidth; c.height = v.videoHeight;
                   const g = c.getContext('2d'); g.drawImage(v, 0, 0);
                   return Array.from(g.getImageData(160, 180, 1, 1).data.slice(0, 3))"""
        shown = self.video("(() => {" + pixel.replace("return", "return v.currentTime < 5 ?") + " : null})()")
        assert shown is not None and max(shown) < 60, f"the middle of the subtitle's box is {shown}, not dark"

    def one_viewer_too_many_is_told_so(self):
        # Another viewer converts the long film and reads only its start, so its FFmpeg waits.
        self.settle()
        host = urllib.parse.urlsplit(self.url)
        other = socket.create_connection((host.hostname, host.port), timeout=10 * TIME_FACTOR)
        other.sendall(b"GET /stream/Long%20noise.mkv?mode=convert&ticket=other HTTP/1.1\r\nHost: "
                      + host.netloc.encode() + b"\r\n\r\n")
        answer = other.recv(4096)
        assert answer.startswith(b"HTTP/1.1 200"), f"the other viewer got no stream: {answer[:300]!r}"
        try:
            self.open(FILMS[0][0], settle=False)
            notice = lambda: self.js("const n = document.getElementById('notice'); "
                                     "return n.hidden ? '' : document.getElementById('notice-text').textContent")
            wait(self.driver, lambda: "already" in notice(), "the message that the server is busy")
            assert notice() == "The server is converting 1 films already; try again in a moment.", notice()
            assert not self.video("v.getAttribute('src')"), "a stream was asked for all the same"
        finally:
            other.close()
        # Once the other viewer has gone, pressing play plays.
        wait(self.driver, lambda: ffmpeg_children(self.runner.process.pid) == [], "the other viewer's FFmpeg to end")
        self.js("document.getElementById('play-pause').click()")
        self.wait_playing(1.0, "the film once the server had room")

    def leaving_ends_ffmpeg(self):
        self.open("Long noise.mkv")
        self.wait_playing(1.0, "the long film")
        running = ffmpeg_children(self.runner.process.pid)
        assert len(running) == 1, f"expected one FFmpeg converting, found {running}"
        leave_and_see_ended(self.driver, running[0])
        assert "Stream of Long noise.mkv ended (the viewer left)" in self.runner.log(), "the runner did not log the end"

    # -------------------------------------------------------------- driver

    def run(self):
        phases = [self.films_play_converted_upright_with_sound, self.seek_to_the_middle_plays_from_there,
                  self.picture_subtitles_are_burnt_in, self.one_viewer_too_many_is_told_so, self.leaving_ends_ffmpeg]
        return run_phases(self, phases, folder, autoplay=True)

    def dump(self):
        if self.driver:
            for entry in self.driver.get_log("browser"):
                print("browser:", entry["level"], entry["message"])
        print("--- runner log\n" + self.runner.log())


sys.exit(Test().run())
