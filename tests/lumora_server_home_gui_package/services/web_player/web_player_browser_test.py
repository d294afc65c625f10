"""The web player in a real browser against the real runner, phase by phase.

    web_player_browser_test.py RUNNER FOLDER WORK_DIR

Runs in the client namespace of tests/support/in_lan; starts the runner in the server namespace.
FOLDER holds the videos web_player_lan_test.sh made. Each phase prints PASS or what failed.
"""

import http.server
import json
import os
import random
import re
import shutil
import socketserver
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser_session import Runner, chromium, run_phases, set_viewport, wait
from lumora_test import TIME_FACTOR

runner_program, folder, work = sys.argv[1:4]
HOSTILE = "<img src=x onerror=alert(1)>.mp4"
CLIP = "Sample clip.mp4"
VIDEO_EXTENSIONS = (".mp4", ".mkv", ".avi")
# Files this browser cannot show, and what the page must say about each: without details (bytes
# that are no video), by the name (canPlayType) or by the media element's error event.
UNPLAYABLE = [
    ("Broken.avi", "cannot play this kind of file"),
    ("Broken.mp4", "cannot play this video"),
]
# Pictures this browser cannot decode, which the server reads: they come converted.
CONVERTED = ["Old camera.avi", "Old camera.mkv", "Sound only.mkv", "Film in HEVC.mkv"]
FILM = "Film with AC-3.mkv"
LONG = "Long walk.mp4"  # made beside the folder, copied in when its phase starts


def size_text(size):
    units = ["B", "KB", "MB", "GB", "TB"]
    value, unit = float(size), 0
    while value >= 1024 and unit < len(units) - 1:
        value /= 1024
        unit += 1
    return f"{size} B" if unit == 0 else f"{value:.2f} {units[unit]}"


def encoded(name):
    """As JavaScript's encodeURIComponent does it."""
    return urllib.parse.quote(name, safe="!'()*")


def encoded_path(path):
    """Each segment encoded, '/' kept between them, as the page names a video in a link."""
    return "/".join(encoded(part) for part in path.split("/"))


def js(driver, script, *arguments):
    return driver.execute_script(script, *arguments)


def rows(driver):
    return js(driver, """return [...document.querySelectorAll('#list .row')]
        .sort((a, b) => a.dataset.index - b.dataset.index)
        .map(r => [r.querySelector('.row-name').textContent, r.querySelector('.row-meta').textContent])""")


def row_files(driver):
    """The file name of each row, in order (a row shows the title and carries the name)."""
    return js(driver, """return [...document.querySelectorAll('#list .row')]
        .sort((a, b) => a.dataset.index - b.dataset.index).map(r => r.title)""")


def title(name):
    """What the page calls a video: its name without the extension, dots and underscores as spaces."""
    dot = name.rfind(".")
    bare = name[:dot] if dot > 0 and len(name) - dot <= 6 else name
    return re.sub(r"\s+", " ", re.sub(r"[._]+", " ", bare)).strip() or name


def natural_key(text):
    return re.sub(r"\d+", lambda m: m.group().zfill(12), text.lower())


def natural_order(names):
    """File names in the page's order: digit runs as numbers."""
    return sorted(names, key=natural_key)


def titles(names):
    return [title(n) for n in names]


def click_row(driver, name):
    """Clicks the row of the file called `name` (its title is what the row shows)."""
    for row in driver.find_elements(By.CSS_SELECTOR, "#list .row"):
        if row.get_attribute("title") == name:
            row.click()
            return
    raise AssertionError(f"no row shows {name!r}")


def choose(driver, button, index):
    """Picks the `index`-th entry of the player's sound or subtitle menu."""
    driver.find_element(By.ID, button).click()
    entries = driver.find_elements(By.CSS_SELECTOR, "#menu .menu-item")
    assert len(entries) > index, f"the {button} menu offers {[e.text for e in entries]}"
    entries[index].click()


def menu_entries(driver, button):
    driver.find_element(By.ID, button).click()
    entries = [e.get_attribute("textContent") for e in driver.find_elements(By.CSS_SELECTOR, "#menu .menu-item")]
    driver.find_element(By.ID, button).click()  # closes it again
    return entries


def video_state(driver):
    return js(driver, """const v = document.getElementById('video');
        return {t: v.currentTime, d: v.duration, paused: v.paused, src: v.getAttribute('src') || '',
                error: v.error && v.error.code}""")


def wait_playing_from(driver, start, what):
    """currentTime moves at least half a second past `start` (the clip plays, not just loads)."""
    wait(driver, lambda: video_state(driver)["t"] > start + 0.5, f"{what} to play past {start + 0.5:.1f} s")


def status(driver):
    return js(driver, "const s = document.getElementById('status'); return [s.className, s.textContent.trim()]")


def shelf(driver, shelf_id):
    return js(driver, f"return [...document.querySelectorAll('#{shelf_id} .recent-name')].map(n => n.textContent)")


class OtherSite(http.server.ThreadingHTTPServer):
    """Another site on the network (the client's own address): serves PAGES by path. Binds
    without looking up its own name, which nothing in the namespaces could answer."""

    def __init__(self, address, pages):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = pages.get(self.path, "").encode()
                self.send_response(200 if body else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *arguments):
                pass

        super().__init__((address, 0), Handler)

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def expect_no_alert(driver):
    try:
        text = driver.switch_to.alert.text
    except NoAlertPresentException:
        return
    raise AssertionError(f"a script from a file name ran: alert({text!r})")


class Test:
    def __init__(self):
        self.runner = Runner(runner_program, os.environ["LUMORA_LAN_SERVER_NS"], os.path.join(work, "state"),
                             os.path.join(work, "runner.log"),
                             {"QT_LOGGING_RULES": "lumora.session.trace.debug=true"})
        self.driver = None
        self.url = ""
        self.names = sorted(n for n in os.listdir(folder) if n.lower().endswith(VIDEO_EXTENSIONS))
        self.link = ""
        self.second = None  # the second browser profile, from one phase to the next

    def offered_link(self, name):
        """The link the page offers to copy or open in another app: the web port's stable link."""
        return self.url + "files/" + encoded(name)

    # -------------------------------------------------------------- phases

    def list_matches_folder(self):
        d = self.driver
        d.get(self.url)
        wait(d, lambda: len(rows(d)) == len(self.names), f"{len(self.names)} rows")
        source = js(d, "return document.documentElement.dataset.source")
        assert source == "library", f"the page lists {source!r}, not the library's tree"
        shown = rows(d)
        expected = natural_order(self.names)
        assert [name for name, _ in shown] == titles(expected), f"rows {shown} differ from the folder {expected}"
        for (_, meta), name in zip(shown, expected):
            want = size_text(os.path.getsize(os.path.join(folder, name)))
            # The length comes first once the server has read it.
            assert re.match(rf"(\d+:\d\d · |Unknown length · )?{re.escape(want)}", meta), \
                f"{name!r} shows {meta!r}, expected its size {want!r}"
        expect_no_alert(d)
        images = js(d, "return document.querySelectorAll('main img:not(.picture), #list img:not(.picture)').length")
        assert images == 0, f"{images} img elements appeared in the list (a file name became markup)"
        count = js(d, "return document.getElementById('count').textContent")
        assert count == f"{len(self.names)} videos", f"the count says {count!r}"
        device = js(d, "return document.getElementById('device-name').value")
        assert device == "Chrome on Linux", f"the default device name is {device!r}"
        wait(d, lambda: '"room_name":"Chrome on Linux"' in self.runner.log_since_start(),
             "the runner to receive createRoom with the browser's device name")

    def details_in_list(self):
        d = self.driver
        details = lambda: json.load(urllib.request.urlopen(self.url + "media/details", timeout=10 * TIME_FACTOR))
        wait(d, lambda: details()["pending"] == 0, "the server to read every video's details")
        known = details()["videos"]
        clip = known[CLIP]
        assert clip["state"] == "ready" and 29 < clip["duration"] < 31, f"the clip's details: {clip}"
        assert clip["video"]["codec"] == "h264" and clip["video"]["width"] == 320, f"the clip's details: {clip}"
        assert [t["codec"] for t in known[FILM]["audio"]] == ["ac3", "aac"], f"the film's details: {known[FILM]}"
        assert known["Broken.mp4"]["state"] == "unknown", f"random bytes: {known['Broken.mp4']}"
        meta = lambda name: js(d, """const row = [...document.querySelectorAll('#list .row')]
            .find(r => r.title === arguments[0]); return row ? row.querySelector('.row-meta').textContent : ''""", name)
        wait(d, lambda: meta(CLIP).startswith("0:30 · ") and meta("Broken.mp4").startswith("Unknown length · "),
             "the lengths in the list")
        picture = """const row = [...document.querySelectorAll('#list .row')]
            .find(r => r.title === arguments[0]);
            const img = row && row.querySelector('img.picture');
            return img && !img.hidden && img.complete ? [img.getAttribute('src'), img.naturalWidth] : null"""
        wait(d, lambda: (js(d, picture, CLIP) or [0, 0])[1] > 0, "the clip's picture in its row")
        src, width = js(d, picture, CLIP)
        assert src.startswith("/media/thumbnail/") and width >= 160, f"the clip's picture is {src} ({width} px)"
        assert js(d, picture, "Broken.mp4") is None, "random bytes got a picture"

    def filter_and_sort(self):
        d = self.driver
        box = d.find_element(By.ID, "filter")
        box.send_keys("CAMERA")
        wait(d, lambda: [n for n, _ in rows(d)] == titles(["Old camera.avi", "Old camera.mkv"]),
             "the filter to keep the two camera files")
        count = js(d, "return document.getElementById('count').textContent")
        assert count == f"2 of {len(self.names)} videos", f"the filtered count says {count!r}"
        box.send_keys("zzz")
        wait(d, lambda: rows(d) == [] and js(d, "return !document.getElementById('empty').hidden"),
             "no rows and the no-match text")
        box.clear()
        box.send_keys(Keys.SPACE, Keys.BACKSPACE)  # clear() sends no input event
        wait(d, lambda: len(rows(d)) == len(self.names), "every row back after clearing the filter")
        d.find_element(By.CSS_SELECTOR, "#sort option[value='size-desc']").click()
        sizes = [os.path.getsize(os.path.join(folder, n)) for n in row_files(d)]
        assert sizes == sorted(sizes, reverse=True), f"'Largest first' gives sizes {sizes}"
        d.find_element(By.CSS_SELECTOR, "#sort option[value='name']").click()

    def device_name(self):
        d = self.driver
        # The name is in the small settings place, out of the viewer's way.
        assert not d.find_element(By.ID, "device-name").is_displayed(), "the device name is on show"
        d.find_element(By.ID, "settings-button").click()
        field = d.find_element(By.ID, "device-name")
        wait(d, field.is_displayed, "the settings to open")
        field.clear()
        field.send_keys("Living room TV", Keys.ENTER)
        wait(d, lambda: '"room_name":"Living room TV"' in self.runner.log_since_start(),
             "a fresh createRoom with the new device name")
        d.refresh()
        wait(d, lambda: js(d, "return document.getElementById('device-name').value") == "Living room TV",
             "the device name remembered across a reload")
        wait(d, lambda: len(rows(d)) == len(self.names), "the list after the reload")

    def clip_plays_and_seeks(self):
        d = self.driver
        click_row(d, CLIP)
        wait(d, lambda: video_state(d)["src"] != "", "the video to get its source")
        src = video_state(d)["src"]
        assert src.endswith("/" + encoded(CLIP)), f"the clip's URL is {src}"
        self.link = src[: -len(encoded(CLIP))]
        wait_playing_from(d, 0, "the clip")
        wait(d, lambda: '"action":"play"' in self.runner.log_since_start()
             and "Sample clip.mp4" in self.runner.log_since_start(), "controlVideoFile play at the runner")
        middle = video_state(d)["d"] / 2
        js(d, "document.getElementById('video').currentTime = arguments[0]", middle)
        wait_playing_from(d, middle, "the clip after a seek to the middle")
        assert video_state(d)["t"] < middle + 5, "the clip did not play on from the middle"
        self.middle = middle

    def reload_offers_resume(self):
        d = self.driver
        d.refresh()
        button = d.find_element(By.ID, "resume-button")
        wait(d, lambda: button.is_displayed(), "the resume offer after a reload")
        offered = re.fullmatch(r"Resume from (\d+):(\d\d)", button.text)
        assert offered, f"the resume button says {button.text!r}"
        seconds = int(offered.group(1)) * 60 + int(offered.group(2))
        assert self.middle - 1 <= seconds <= self.middle + 5, f"resume offered at {seconds} s, seek was {self.middle:.1f} s"
        button.click()
        wait_playing_from(d, seconds, "the resumed clip")
        d.find_element(By.ID, "back").click()
        wait(d, lambda: any(n == title(CLIP) and "Resume from" in m for n, m in rows(d)), "the row to offer resuming")
        wait(d, lambda: '"action":"stop"' in self.runner.log_since_start(), "controlVideoFile stop at the runner")

    def hostile_name_plays_as_text(self):
        d = self.driver
        click_row(d, HOSTILE)
        shown = js(d, "return document.getElementById('player-title').textContent")
        assert shown == title(HOSTILE), f"the player's title is {shown!r}"
        # The player reads the positions the server keeps before it asks for the video.
        src = wait(d, lambda: video_state(d)["src"], "the hostile file to be asked for")
        assert src == self.link + encoded(HOSTILE), f"the hostile file's URL is {src}"
        wait_playing_from(d, 0, "the file with markup in its name")
        expect_no_alert(d)
        assert js(d, "return document.querySelectorAll('main img:not(.picture)').length") == 0, "an img element appeared"
        d.find_element(By.ID, "back").click()

    def unplayable_files_say_so(self):
        d = self.driver
        for name in CONVERTED:
            click_row(d, name)
            wait(d, lambda: "mode=convert" in video_state(d)["src"], f"{name} to come converted")
            d.find_element(By.ID, "back").click()
            wait(d, lambda: d.find_element(By.ID, "library").is_displayed(), "the list again")
        for name, message in UNPLAYABLE:
            click_row(d, name)
            wait(d, lambda: d.find_element(By.ID, "notice").is_displayed(), f"the message for {name}")
            text = d.find_element(By.ID, "notice-text").text
            assert message in text, f"{name}: the page says {text!r}, expected it to say {message!r}"
            url = self.offered_link(name)
            shown = d.find_element(By.ID, "direct-link").get_attribute("value")
            assert shown == url, f"{name}: the direct link is {shown!r}, expected {url!r}"
            for link in ("open-link", "download-link"):
                href = d.find_element(By.ID, link).get_attribute("href")
                assert href == url, f"{name}: #{link} points at {href!r}"
            assert d.find_element(By.ID, "copy-link").is_displayed(), f"{name}: no copy button"
            assert not d.find_element(By.ID, "video").is_displayed(), f"{name}: a black video box is left on show"
            d.find_element(By.ID, "back").click()
            wait(d, lambda: d.find_element(By.ID, "library").is_displayed(), "the list again")

    def film_repackaged_for_the_browser(self):
        d = self.driver
        click_row(d, FILM)
        wait(d, lambda: "/stream/" in video_state(d)["src"], "the film to come repackaged")
        assert "start=0.000&audio=0" in video_state(d)["src"], f"the stream is {video_state(d)['src']}"
        wait_playing_from(d, 0, "the repackaged film")
        wait(d, lambda: js(d, "return document.getElementById('video').webkitAudioDecodedByteCount") > 0,
             "its sound to be decoded")
        text = lambda element: js(d, "return document.getElementById(arguments[0]).textContent", element)
        assert d.find_element(By.ID, "timeline").is_displayed(), "no timeline for the stream"
        assert re.fullmatch(r"0:(19|20)", text("time-total")), f"the timeline's length says {text('time-total')!r}"
        assert "2 sound tracks" in text("player-details"), f"the details say {text('player-details')!r}"
        sounds = menu_entries(d, "audio-choice")
        assert sounds == ["1: AC-3 (mono)", "2: AAC (mono, fra)"], f"the sound tracks offered: {sounds}"
        # A seek asks for a new stream from the key frame before that second; the timeline counts
        # the film's own seconds.
        js(d, """const seek = document.getElementById('seek'); seek.value = 12;
                 seek.dispatchEvent(new Event('change'))""")
        begins = lambda: float(re.search(r"start=([0-9.]+)", video_state(d)["src"]).group(1))
        wait(d, lambda: begins() > 0, "a stream from the middle")
        assert 10 <= begins() <= 12, f"a seek to 12 s gave a stream from {begins()} s (a key frame every 2 s)"
        wait(d, lambda: video_state(d)["t"] > 0.5, "the stream from the middle to play")
        at = begins() + video_state(d)["t"]
        shown = text("time-now")
        assert abs(int(shown[2:]) - at) <= 1.5, f"the timeline says {shown!r} {at:.1f} s into the film"
        # The other sound track: the same place in the film, from a stream with that track.
        choose(d, "audio-choice", 1)
        wait(d, lambda: "audio=1" in video_state(d)["src"], "a stream with the second sound track")
        wait(d, lambda: video_state(d)["t"] > 0.5, "the stream with the second sound track to play")
        assert 10 <= begins() <= 16, f"the second sound track starts the film at {begins()} s, not where it was"
        choose(d, "subtitle-choice", 1)
        cues = """const t = [...document.getElementById('video').textTracks].find(t => t.mode === 'showing');
                  return t && t.cues ? [...t.cues].map(c => [c.startTime, c.text]) : null"""
        wait(d, lambda: js(d, cues), "the film's own subtitles to load")
        # Cues move with the stream: 0.5 s into the film is before a stream from 12 s.
        assert js(d, cues) == [[0, "Inside the film"]], f"the cues are {js(d, cues)}"
        d.find_element(By.ID, "back").click()
        ffmpeg = lambda: subprocess.run(["pgrep", "-P", str(self.runner.process.pid), "-x", "ffmpeg"],
                                        capture_output=True, text=True).stdout.split()
        wait(d, lambda: ffmpeg() == [], "FFmpeg to end once the viewer left")

    def subtitles_beside_a_video(self):
        d = self.driver
        click_row(d, CLIP)
        choice = d.find_element(By.ID, "subtitle-choice")
        wait(d, lambda: choice.is_displayed() and len(menu_entries(d, "subtitle-choice")) == 2,
             "the clip's subtitle file offered")
        choose(d, "subtitle-choice", 1)
        cues = """const t = [...document.getElementById('video').textTracks].find(t => t.mode === 'showing');
                  return t && t.cues ? [...t.cues].map(c => c.text) : null"""
        wait(d, lambda: js(d, cues) == ["Beside the clip"], "the clip's subtitles to load")
        assert "/stream/" not in video_state(d)["src"], "a file the browser plays was repackaged"
        d.find_element(By.ID, "back").click()

    def keyboard_and_remote(self):
        d = self.driver
        keys = ActionChains(d)
        d.refresh()  # as a remote starts: nothing focused yet
        wait(d, lambda: len(rows(d)) == len(self.names), "the list after a reload")
        keys.send_keys(Keys.ARROW_DOWN).perform()
        focused = lambda: js(d, "const r = document.activeElement.closest('.row'); return r && r.querySelector('.row-name').textContent")
        first = rows(d)[0][0]
        wait(d, lambda: focused() == first, "Arrow Down from nowhere to focus the first row")
        # In a grid of pictures the next video is to the right; in one column, below.
        columns = int(js(d, "return document.getElementById('list').dataset.columns"))
        keys.send_keys(Keys.ARROW_RIGHT if columns > 1 else Keys.ARROW_DOWN).perform()
        second = rows(d)[1][0]
        wait(d, lambda: focused() == second, "an arrow to move to the second row")
        assert js(d, "return document.activeElement.matches(':focus-visible')"), "the focused row shows no focus"
        keys.send_keys(Keys.ENTER).perform()
        wait(d, lambda: d.find_element(By.ID, "player").is_displayed(), "Enter to open the player")
        title = js(d, "return document.getElementById('player-title').textContent")
        assert title == second, f"Enter opened {title!r}, not the focused {second!r}"
        keys.send_keys(Keys.ESCAPE).perform()
        wait(d, lambda: d.find_element(By.ID, "library").is_displayed(), "Escape to leave the player")
        wait(d, lambda: focused() == second, "the focus back on the row that was played")
        keys.send_keys(Keys.ENTER).perform()
        wait(d, lambda: d.find_element(By.ID, "player").is_displayed(), "Enter to open the player again")
        js(d, "document.getElementById('back').focus()")
        keys.send_keys(Keys.BACKSPACE).perform()
        wait(d, lambda: d.find_element(By.ID, "library").is_displayed(), "Backspace to leave the player")

    def server_restart(self):
        d = self.driver
        rooms = lambda: int(js(d, "return document.documentElement.dataset.rooms || '0'"))
        before = rooms()
        self.runner.stop()
        wait(d, lambda: status(d)[0].endswith("status-offline") and "server has stopped" in status(d)[1],
             "the page to say the server has stopped")
        old_link = self.link
        self.url = self.runner.start()  # no folder: it resumes from its stored state
        wait(d, lambda: status(d)[0].endswith("status-connected"), "the page to reconnect by itself", timeout=30)
        wait(d, lambda: rooms() > before, "a room from the restarted server")
        assert len(rows(d)) == len(self.names), f"after the restart the page lists {rows(d)}"
        click_row(d, HOSTILE)
        wait(d, lambda: video_state(d)["src"] != "", "a source after the restart")
        src = video_state(d)["src"]
        self.link = src[: -len(encoded(HOSTILE))]
        wait_playing_from(d, 0, f"a video from the restarted server (link {self.link}, before {old_link})")
        d.find_element(By.ID, "back").click()

    def long_list_in_order(self):
        # A first list longer than a few screens shows its first screen before the rest is
        # sorted; every row the page ever shows must still be in order, typed for or scrolled to.
        d = self.driver
        extra = [f"Trip {n}.mp4" for n in range(1, 401)]  # after the folder's other names
        random.Random(7).shuffle(extra)  # the folder's own order is no help either
        for name in extra:
            open(os.path.join(folder, name), "w").close()
        order = natural_order(self.names + extra)
        names = titles(order)

        def listed_after_reload():
            d.refresh()  # a fresh page: its first list
            wait(d, lambda: js(d, "return document.documentElement.dataset.videos"), "a list after a reload")
            return js(d, "return document.documentElement.dataset.videos") == str(len(names))

        wait(d, listed_after_reload, "the runner to list the new files")
        shown = [n for n, _ in rows(d)]
        assert shown == names[: len(shown)], f"the first screen shows {shown}, expected {names[:len(shown)]}"
        # Rows sit in lines of `columns` pictures (one column on a phone), `pitch` apart.
        pitch, columns = (int(v) for v in js(d, "const l = document.getElementById('list').dataset;"
                                                " return [l.pitch, l.columns]"))
        for index in (123, 250, len(names) - 1):
            js(d, "window.scrollTo(0, document.getElementById('list').getBoundingClientRect().top"
                  " + window.scrollY + arguments[0] * arguments[1])", index // columns, pitch)
            wait(d, lambda: any(int(i) == index for i in js(d, "return [...document.querySelectorAll('#list .row')]"
                                                           ".map(r => r.dataset.index)")), f"row {index} drawn")
            drawn = js(d, "return [...document.querySelectorAll('#list .row')].map(r => [+r.dataset.index,"
                          " r.querySelector('.row-name').textContent])")
            wrong = [(i, n, names[i]) for i, n in drawn if names[i] != n]
            assert not wrong, f"rows out of order near {index}: {wrong[:5]}"
        js(d, "window.scrollTo(0, 0)")
        box = d.find_element(By.ID, "filter")
        box.send_keys("trip 4")
        want = [title(n) for n in order if "trip" in n.lower() and "4" in n]  # each word anywhere
        wait(d, lambda: [n for n, _ in rows(d)] == want[: len(rows(d))] and len(rows(d)) > 0,
             f"the filtered rows in order, starting {want[:3]}")
        box.clear()
        box.send_keys(Keys.SPACE, Keys.BACKSPACE)

        # Typing before the rest is in order (here: as the list arrives, before its first paint),
        # then End: the matches still show in order, the last ones too; typing on narrows them.
        early = d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            new MutationObserver((changes, observer) => {
              observer.disconnect();
              const drawn = () => [...document.querySelectorAll('#list .row')]
                .map(r => [+r.dataset.index, r.querySelector('.row-name').textContent]);
              const box = document.getElementById('filter');
              box.value = 'trip';
              box.dispatchEvent(new Event('input', {bubbles: true}));
              const first = drawn();
              const count = document.getElementById('count').textContent;
              const row = document.querySelector('#list .row');
              row.focus();
              row.dispatchEvent(new KeyboardEvent('keydown', {key: 'End', bubbles: true}));
              window.typedEarly = {first, count, last: drawn()};
            }).observe(document, {attributes: true, subtree: true, attributeFilter: ['data-lists']});
        """})["identifier"]
        try:
            d.refresh()
            typed = wait(d, lambda: js(d, "return window.typedEarly"), "the filter typed as the list arrived")
        finally:
            d.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": early})
        trips = [t for t in names if "trip" in t.lower()]
        assert typed["count"] == f"{len(trips)} of {len(names)} videos", f"the count said {typed['count']!r}"
        for when in ("first", "last"):
            wrong = [(i, n, trips[i] if i < len(trips) else None) for i, n in typed[when]
                     if i >= len(trips) or trips[i] != n]
            assert typed[when] and not wrong, f"typed early, the {when} rows are out of order: {wrong[:5]}"
        assert any(i == len(trips) - 1 for i, _ in typed["last"]), f"End did not reach the last match: {typed['last']}"
        box = d.find_element(By.ID, "filter")
        box.send_keys(" 4")
        js(d, "window.scrollTo(0, 0)")
        wait(d, lambda: [n for n, _ in rows(d)] == want[: len(rows(d))] and len(rows(d)) > 0,
             f"the narrowed rows in order, starting {want[:3]}")
        box.clear()
        box.send_keys(Keys.SPACE, Keys.BACKSPACE)
        for name in extra:
            os.remove(os.path.join(folder, name))

    def tv_remote_drives_a_repackaged_film(self):
        # A TV: a large screen and a remote with arrows, Enter and Back, nothing else.
        d = self.driver
        keys = lambda *k: ActionChains(d).send_keys(*k).perform()
        active = lambda: js(d, "return document.activeElement.id || document.activeElement.className")
        cues = """const t = [...document.getElementById('video').textTracks].find(t => t.mode === 'showing');
                  return t && t.cues ? t.cues.length : 0"""
        set_viewport(d, 1920, 1080)
        try:
            d.refresh()
            wait(d, lambda: len(rows(d)) > 0 and js(d, "return document.documentElement.dataset.videos"), "the list")
            files = row_files(d)
            index = files.index(FILM)
            columns = int(js(d, "return document.getElementById('list').dataset.columns"))
            keys(Keys.ARROW_DOWN)
            for _ in range(index // columns):
                keys(Keys.ARROW_DOWN)
            for _ in range(index % columns):
                keys(Keys.ARROW_RIGHT)
            wait(d, lambda: js(d, "return document.activeElement.title") == FILM, f"the arrows to reach {FILM}")
            keys(Keys.ENTER)
            resume = d.find_element(By.ID, "resume")
            wait(d, lambda: resume.is_displayed() or "/stream/" in video_state(d)["src"], "Enter to open the film")
            if resume.is_displayed():  # watched before: Enter resumes
                keys(Keys.ENTER)
            wait(d, lambda: "/stream/" in video_state(d)["src"] and video_state(d)["t"] > 0.5, "the film to play")
            # The sound track picked for it before ("fra") is the one chosen again.
            assert "audio=1" in video_state(d)["src"], f"the film came with {video_state(d)['src']}"
            # The whole player on one screen, at a TV's size and at a small laptop's.
            for width, height in ((1920, 1080), (1366, 768)):
                set_viewport(d, width, height)
                scroll = js(d, "return [document.documentElement.scrollHeight, window.innerHeight]")
                assert scroll[0] <= scroll[1], f"at {width}x{height} the player is {scroll[0]} px high in {scroll[1]}"
            set_viewport(d, 1920, 1080)
            assert active() == "play-pause", f"the player opened with the focus on {active()!r}"
            assert js(d, "return document.activeElement.matches(':focus-visible')"), "the focus does not show"
            keys(Keys.ENTER)
            wait(d, lambda: video_state(d)["paused"], "Enter on Pause to pause the film")
            begins = lambda: float(re.search(r"start=([0-9.]+)", video_state(d)["src"]).group(1))
            begins_at_pause = begins()
            before = begins_at_pause + video_state(d)["t"]
            keys(Keys.ARROW_UP)
            wait(d, lambda: active() == "seek", "Up to reach the position bar")
            # 10 s on, or back where the film (20 s) has no 10 s left; a key frame every 2 s.
            step = 10 if before <= 9 else -10
            target = min(max(0.0, before + step), 19.0)
            keys(Keys.ARROW_RIGHT if step > 0 else Keys.ARROW_LEFT)
            wait(d, lambda: target - 2.5 <= begins() <= target and begins() != begins_at_pause,
                 f"an arrow to seek {step} s from {before:.1f} s")
            keys(Keys.ARROW_DOWN)
            for _ in range(8):
                if active() == "subtitle-choice":
                    break
                left_of = js(d, "return document.activeElement.getBoundingClientRect().left"
                                " < document.getElementById('subtitle-choice').getBoundingClientRect().left")
                keys(Keys.ARROW_RIGHT if left_of else Keys.ARROW_LEFT)
            assert active() == "subtitle-choice", f"Right along the controls stopped at {active()!r}"
            keys(Keys.ENTER)
            wait(d, lambda: d.find_element(By.ID, "menu").is_displayed(), "Enter to open the subtitle menu")
            assert js(d, cues) == 0, "subtitles showed before any were chosen"
            assert active() == "menu-item", f"the menu opened with the focus on {active()!r}"
            keys(Keys.ARROW_DOWN)
            keys(Keys.ENTER)
            wait(d, lambda: js(d, cues) > 0, "the film's subtitles to show")
            assert active() == "subtitle-choice", f"after the menu the focus is on {active()!r}"
            keys(Keys.ESCAPE)
            wait(d, lambda: d.find_element(By.ID, "library").is_displayed(), "Back to leave the film")
        finally:
            set_viewport(d, 1280, 800)

    def next_video_plays_by_itself(self):
        d = self.driver
        upcoming = lambda: js(d, "const o = document.getElementById('up-next');"
                                 " return o.hidden ? '' : document.getElementById('up-next-text').textContent")
        playing = lambda: js(d, "return document.getElementById('player-title').textContent")
        to_the_end = lambda: js(d, "const v = document.getElementById('video'); v.currentTime = v.duration - 0.3;"
                                   " v.play()")
        click_row(d, "Episode 1.mp4")
        wait(d, lambda: video_state(d)["t"] > 0.2, "the first episode to play")
        to_the_end()
        wait(d, lambda: upcoming().startswith("Next: Episode 2"), "the next episode to be announced")
        d.find_element(By.ID, "up-next-cancel").click()
        assert upcoming() == "", "the announcement stayed after Cancel"
        time.sleep(6)  # longer than the announcement's count: nothing may start after Cancel
        assert playing() == "Episode 1" and video_state(d)["paused"], f"after Cancel the player shows {playing()!r}"
        to_the_end()
        wait(d, lambda: upcoming().startswith("Next: Episode 2"), "the announcement at the end again")
        wait(d, lambda: playing() == "Episode 2", "the next episode to start by itself", timeout=15)
        wait(d, lambda: video_state(d)["t"] > 0.2 and not video_state(d)["paused"], "the next episode to play")
        # The switch is remembered: off, the end of a video is the end.
        d.find_element(By.ID, "back").click()
        d.find_element(By.ID, "settings-button").click()
        d.find_element(By.ID, "autoplay-next").click()
        d.refresh()
        assert not js(d, "return document.getElementById('autoplay-next').checked"), "the switch was not remembered"
        wait(d, lambda: len(rows(d)) > 0, "the list after a reload")
        click_row(d, "Episode 1.mp4")
        if d.find_element(By.ID, "resume").is_displayed():
            d.find_element(By.ID, "restart-button").click()
        wait(d, lambda: video_state(d)["t"] > 0.2, "the first episode to play")
        to_the_end()
        wait(d, lambda: video_state(d)["paused"] and video_state(d)["t"] >= video_state(d)["d"] - 0.1,
             "the first episode to end")
        assert upcoming() == "", f"with the switch off the page still announced {upcoming()!r}"
        d.find_element(By.ID, "back").click()
        d.find_element(By.ID, "settings-button").click()
        d.find_element(By.ID, "autoplay-next").click()

    # -------------------------------------------------------------- the library's tree

    def nested_video_browsed_filtered_and_linked(self):
        d = self.driver
        season = os.path.join(folder, "Shows", "Some Show", "Season 1")
        os.makedirs(season)
        for episode in ("Some.Show.S01E02.mp4", "Some.Show.S01E01.mp4"):
            shutil.copy(os.path.join(folder, CLIP), os.path.join(season, episode))
        crumbs = lambda: js(d, "const c = document.getElementById('crumbs');"
                               " return c.hidden ? '' : [...c.children].map(e => e.textContent).join(' ')")

        def folder_listed():
            d.refresh()
            wait(d, lambda: len(rows(d)) > 0, "the list after a reload")
            return rows(d)[0] == ["Shows", "2 videos"]

        wait(d, folder_listed, "the sub-folder first in the top folder, with its 2 videos")
        for name in ("Shows", "Some Show", "Season 1"):
            row = [r for r in d.find_elements(By.CSS_SELECTOR, "#list .row")
                   if r.find_element(By.CSS_SELECTOR, ".row-name").get_attribute("textContent") == name]
            assert row, f"no folder {name!r} in {rows(d)}"
            row[0].click()
            wait(d, lambda: crumbs().endswith(name), f"the path bar to end with {name!r}")
        assert crumbs() == "Videos › Shows › Some Show › Season 1", f"the path bar says {crumbs()!r}"
        wait(d, lambda: [n for n, _ in rows(d)] == ["Some Show S01E01", "Some Show S01E02"], "the episodes in order")
        d.find_element(By.CSS_SELECTOR, "#crumbs button").click()  # back to the top
        wait(d, lambda: crumbs() == "" and rows(d)[0][0] == "Shows", "the top folder again")
        box = d.find_element(By.ID, "filter")
        box.send_keys("season")
        wait(d, lambda: [n for n, _ in rows(d)] == ["Some Show S01E01", "Some Show S01E02"],
             "the filter to find the episodes through their folder's name")
        where = js(d, "return [...document.querySelectorAll('#list .row-where')].map(w => w.textContent)")
        assert set(where) == {"Shows › Some Show › Season 1"}, f"the matches say they are in {where}"
        click_row(d, "Some.Show.S01E01.mp4")
        path = "Shows/Some Show/Season 1/Some.Show.S01E01.mp4"
        wait(d, lambda: video_state(d)["src"].endswith(encoded_path(path)), "the nested video's source")
        wait_playing_from(d, 0, "the nested video")
        stable = d.find_element(By.ID, "direct-link").get_attribute("value")
        assert stable == self.url + "files/" + encoded_path(path), f"the link offered is {stable!r}"
        with open(os.path.join(season, "Some.Show.S01E01.mp4"), "rb") as file:
            assert urllib.request.urlopen(stable, timeout=10 * TIME_FACTOR).read(4096) == file.read(4096), \
                "the stable link does not lead to the video"
        # The browser plays it through the stable link as another app would.
        js(d, "const v = document.getElementById('video'); v.src = arguments[0]; v.play()", stable)
        wait(d, lambda: video_state(d)["src"] == stable and video_state(d)["t"] > 0.5, "the stable link to play")
        d.find_element(By.ID, "back").click()
        box.clear()
        box.send_keys(Keys.SPACE, Keys.BACKSPACE)

    def copy_appears_without_reload(self):
        d = self.driver
        season = os.path.join(folder, "Shows", "Some Show", "Season 1")
        js(d, "window.sameDocument = true")
        # Into the season's folder as the page shows it, then a third episode copied in.
        for name in ("Shows", "Some Show", "Season 1"):
            wait(d, lambda: any(n == name for n, _ in rows(d)), f"the folder {name!r}")
            [r for r in d.find_elements(By.CSS_SELECTOR, "#list .row")
             if r.find_element(By.CSS_SELECTOR, ".row-name").get_attribute("textContent") == name][0].click()
        wait(d, lambda: len(rows(d)) == 2, "the season's two episodes")
        shutil.copy(os.path.join(folder, CLIP), os.path.join(season, "Some.Show.S01E03.mp4"))
        wait(d, lambda: [n for n, _ in rows(d)] == ["Some Show S01E01", "Some Show S01E02", "Some Show S01E03"],
             "the copied episode to appear", timeout=10)
        assert js(d, "return window.sameDocument === true"), "the page was reloaded"
        shutil.rmtree(os.path.join(folder, "Shows"))
        wait(d, lambda: len(rows(d)) > 2 and rows(d)[0][0] != "Shows", "the page back in the top folder, "
             "the removed folder gone", timeout=10)

    def progress(self):
        with urllib.request.urlopen(self.url + "progress", timeout=10 * TIME_FACTOR) as answer:
            return {v["path"]: v for v in json.load(answer)["videos"]}

    def position_follows_to_another_browser(self):
        d = self.driver
        shutil.copy(os.path.join(work, LONG), os.path.join(folder, LONG))
        wait(d, lambda: title(LONG) in [n for n, _ in rows(d)], "the new video in the list", timeout=10)
        click_row(d, LONG)
        wait_playing_from(d, 0, "the long video")
        # Stopped at 30 s: the seek saves at once, and a paused video saves nothing else.
        js(d, "const v = document.getElementById('video'); v.pause(); v.currentTime = 30")
        wait(d, lambda: self.progress().get(LONG, {}).get("position") == 30, "the server to keep 30 s")
        kept = self.progress()[LONG]
        assert not kept["watched"] and kept["device"], f"the server kept {kept}"
        d.find_element(By.ID, "back").click()
        wait(d, lambda: (title(LONG), " · Resume from 0:30") in [(n, m[-len(" · Resume from 0:30"):]) for n, m in rows(d)],
             "the row to offer resuming at 0:30")

        other = chromium()  # another browser profile: nothing of the first one's storage
        try:
            # A place this browser kept by itself before the server kept them is handed over once.
            other.get(self.url)
            assert HOSTILE not in self.progress(), "the server knew the other video already"
            legacy = f"lumora.position:{HOSTILE}|{os.path.getsize(os.path.join(folder, HOSTILE))}"
            js(other, "localStorage.setItem(arguments[0], arguments[1])", legacy, json.dumps({"t": 12, "d": 30}))
            other.refresh()
            wait(other, lambda: self.progress().get(HOSTILE, {}).get("position") == 12, "the old place handed over")
            wait(other, lambda: js(other, "return localStorage.getItem(arguments[0])", legacy) is None,
                 "the old place forgotten by the browser")
            wait(other, lambda: title(LONG) in [n for n, _ in rows(other)], "the list in the second browser")
            wait(other, lambda: shelf(other, "continue")[:2] == [title(HOSTILE), title(LONG)],
                 "Continue watching in the second browser, the latest first")
            shown = js(other, """return [...document.querySelectorAll('#list .row')].filter(r => r.title === arguments[0])
                .map(r => parseFloat(r.querySelector('.seen-bar').style.width))""", LONG)
            assert len(shown) == 1 and 49 <= shown[0] <= 51, f"the row's progress bar is {shown} % long"
            click_row(other, LONG)
            button = other.find_element(By.ID, "resume-button")
            wait(other, lambda: button.is_displayed(), "the resume offer in the second browser")
            assert button.text == "Resume from 0:30", f"the second browser offers {button.text!r}"
            assert other.find_element(By.ID, "restart-button").text == "Start over"
            button.click()
            wait_playing_from(other, 30, "the long video resumed in the second browser")
            js(other, "document.getElementById('video').pause()")

            # Watched by hand in one browser: the other's open page shows it without a reload.
            toggle = other.find_element(By.ID, "watched-toggle")
            assert toggle.text == "Mark as watched", f"the toggle says {toggle.text!r}"
            toggle.send_keys(Keys.ENTER)
            wait(other, lambda: toggle.text == "Mark as not watched", "the toggle to say watched")
            assert self.progress()[LONG]["watched"], "the server did not keep it watched"
            wait(d, lambda: (title(LONG), " · Watched") in [(n, m[-len(" · Watched"):]) for n, m in rows(d)],
                 "the first browser's row to show watched")
            wait(d, lambda: title(LONG) not in shelf(d, "continue"), "Continue watching to drop it")
            toggle.click()
            wait(other, lambda: toggle.text == "Mark as watched", "the toggle to say not watched")
            wait(d, lambda: all(n != title(LONG) or "Watched" not in m and "Resume" not in m for n, m in rows(d)),
                 "the first browser's row to show neither watched nor a place")
            assert LONG not in self.progress() or self.progress()[LONG]["position"] == 0, "the place was kept"
            # Leaving the player keeps the place it is at again.
            other.find_element(By.ID, "back").click()
            wait(other, lambda: self.progress().get(LONG, {}).get("position", 0) >= 30, "the place kept on leaving")
        finally:
            other.quit()

    def other_sites_cannot_write(self):
        """A page from another site posts forms and fetches at the progress routes; nothing moves."""
        other = self.second = chromium()
        target = self.url + "progress/" + encoded_path(LONG)
        form = """<!doctype html><form method=post action="{action}" enctype="{type}">
            <input name='{{"position":40,"duration":60,"device":"x","a' value='":1}}'></form>
            <script>document.forms[0].submit()</script>"""
        pages = {
            "/watched.html": form.format(action=target + "/watched", type="application/x-www-form-urlencoded"),
            "/put.html": form.format(action=target, type="text/plain"),
            "/fetch.html": f"""<!doctype html><script>
                Promise.allSettled([
                  fetch("{target}", {{method: "POST", mode: "no-cors", body: '{{"position":40}}'}}),
                  fetch("{target}/watched", {{method: "POST", mode: "no-cors"}}),
                  fetch("{target}", {{method: "PUT", headers: {{"Content-Type": "application/json"}},
                                     body: '{{"position":40}}'}}),
                  fetch("{target}", {{method: "DELETE"}}),
                ]).then(() => {{ document.title = "done"; }})</script>""",
        }
        site = OtherSite(os.environ["LUMORA_LAN_CLIENT_ADDR"], pages)
        threading.Thread(target=site.serve_forever, daemon=True).start()
        try:
            before = self.progress()
            origin = f"http://{os.environ['LUMORA_LAN_CLIENT_ADDR']}:{site.server_port}"
            for page in ("/watched.html", "/put.html"):
                other.get(origin + page)
                wait(other, lambda: other.current_url.startswith(self.url), f"{page}'s form to be posted")
            other.get(origin + "/fetch.html")
            wait(other, lambda: other.title == "done", "the other site's requests to end")
            assert self.progress() == before, f"another site changed the positions: {before} -> {self.progress()}"
        finally:
            site.shutdown()
            site.server_close()
            other.quit()
            self.second = None

    def page_kept_its_rules(self):
        d = self.driver
        entries = d.get_log("browser")
        broken = [e["message"] for e in entries
                  if "Content Security Policy" in e["message"] or "Uncaught" in e["message"]]
        assert not broken, "the page broke its security policy or threw:\n" + "\n".join(broken)
        host = urllib.parse.urlsplit(self.url).hostname
        elsewhere = js(d, """return performance.getEntriesByType('resource').map(e => e.name)
            .filter(n => new URL(n).hostname !== arguments[0])""", host)
        assert not elsewhere, f"the page fetched from other hosts: {elsewhere}"

    # -------------------------------------------------------------- driver

    def run(self):
        phases = [self.list_matches_folder, self.details_in_list, self.filter_and_sort, self.device_name,
                  self.clip_plays_and_seeks, self.reload_offers_resume, self.hostile_name_plays_as_text,
                  self.unplayable_files_say_so, self.film_repackaged_for_the_browser, self.subtitles_beside_a_video,
                  self.keyboard_and_remote, self.tv_remote_drives_a_repackaged_film, self.next_video_plays_by_itself,
                  self.server_restart, self.long_list_in_order, self.nested_video_browsed_filtered_and_linked,
                  self.copy_appears_without_reload, self.position_follows_to_another_browser,
                  self.other_sites_cannot_write, self.page_kept_its_rules]
        return run_phases(self, phases, folder)

    def dump(self):
        if self.second:
            self.second.quit()
        print("--- page status:", status(self.driver) if self.driver else "no browser")
        if self.driver:
            print("--- page data:", js(self.driver, "return JSON.stringify(document.documentElement.dataset)"))
        if self.driver:
            self.driver.save_screenshot(os.path.join(work, "failure.png"))
            print(f"--- screenshot: {os.path.join(work, 'failure.png')}")
            for entry in self.driver.get_log("browser"):
                print("browser:", entry["level"], entry["message"])
        print("--- runner log\n" + self.runner.log())


sys.exit(Test().run())
