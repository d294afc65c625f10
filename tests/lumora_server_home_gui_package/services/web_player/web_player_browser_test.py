"""The web player in a real browser against the real runner, phase by phase.

    web_player_browser_test.py RUNNER FOLDER WORK_DIR

Runs in the client namespace of tests/support/in_lan; starts the runner in the server namespace.
FOLDER holds the videos web_player_lan_test.sh made. Each phase prints PASS or what failed.
"""

import json
import os
import random
import re
import subprocess
import sys
import urllib.parse
import urllib.request

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_session import Runner, run_phases, wait  # noqa: E402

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


def js(driver, script, *arguments):
    return driver.execute_script(script, *arguments)


def rows(driver):
    return js(driver, """return [...document.querySelectorAll('#list .row')]
        .sort((a, b) => a.dataset.index - b.dataset.index)
        .map(r => [r.querySelector('.row-name').textContent, r.querySelector('.row-meta').textContent])""")


def natural_order(names):
    return sorted(names, key=lambda n: re.sub(r"\d+", lambda m: m.group().zfill(12), n.lower()))


def click_row(driver, name):
    for row in driver.find_elements(By.CSS_SELECTOR, "#list .row"):
        if row.find_element(By.CSS_SELECTOR, ".row-name").get_attribute("textContent") == name:
            row.click()
            return
    raise AssertionError(f"no row shows {name!r}")


def video_state(driver):
    return js(driver, """const v = document.getElementById('video');
        return {t: v.currentTime, d: v.duration, paused: v.paused, src: v.getAttribute('src') || '',
                error: v.error && v.error.code}""")


def wait_playing_from(driver, start, what):
    """currentTime moves at least half a second past `start` (the clip plays, not just loads)."""
    wait(driver, lambda: video_state(driver)["t"] > start + 0.5, f"{what} to play past {start + 0.5:.1f} s")


def status(driver):
    return js(driver, "const s = document.getElementById('status'); return [s.className, s.textContent.trim()]")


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

    # -------------------------------------------------------------- phases

    def list_matches_folder(self):
        d = self.driver
        d.get(self.url)
        wait(d, lambda: len(rows(d)) == len(self.names), f"{len(self.names)} rows")
        shown = rows(d)
        expected = natural_order(self.names)
        assert [name for name, _ in shown] == expected, f"rows {shown} differ from the folder {expected}"
        for name, meta in shown:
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
        details = lambda: json.load(urllib.request.urlopen(self.url + "media/details", timeout=10))
        wait(d, lambda: details()["pending"] == 0, "the server to read every video's details")
        known = details()["videos"]
        clip = known[CLIP]
        assert clip["state"] == "ready" and 29 < clip["duration"] < 31, f"the clip's details: {clip}"
        assert clip["video"]["codec"] == "h264" and clip["video"]["width"] == 320, f"the clip's details: {clip}"
        assert [t["codec"] for t in known[FILM]["audio"]] == ["ac3", "aac"], f"the film's details: {known[FILM]}"
        assert known["Broken.mp4"]["state"] == "unknown", f"random bytes: {known['Broken.mp4']}"
        meta = lambda name: dict(rows(d)).get(name, "")
        wait(d, lambda: meta(CLIP).startswith("0:30 · ") and meta("Broken.mp4").startswith("Unknown length · "),
             "the lengths in the list")
        picture = """const row = [...document.querySelectorAll('#list .row')]
            .find(r => r.querySelector('.row-name').textContent === arguments[0]);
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
        wait(d, lambda: [n for n, _ in rows(d)] == ["Old camera.avi", "Old camera.mkv"], "the filter to keep the two camera files")
        count = js(d, "return document.getElementById('count').textContent")
        assert count == f"2 of {len(self.names)} videos", f"the filtered count says {count!r}"
        box.send_keys("zzz")
        wait(d, lambda: rows(d) == [] and js(d, "return !document.getElementById('empty').hidden"),
             "no rows and the no-match text")
        box.clear()
        box.send_keys(Keys.SPACE, Keys.BACKSPACE)  # clear() sends no input event
        wait(d, lambda: len(rows(d)) == len(self.names), "every row back after clearing the filter")
        d.find_element(By.CSS_SELECTOR, "#sort option[value='size-desc']").click()
        sizes = [os.path.getsize(os.path.join(folder, n)) for n, _ in rows(d)]
        assert sizes == sorted(sizes, reverse=True), f"'Largest first' gives sizes {sizes}"
        d.find_element(By.CSS_SELECTOR, "#sort option[value='name']").click()

    def device_name(self):
        d = self.driver
        field = d.find_element(By.ID, "device-name")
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
        wait(d, lambda: any(n == CLIP and "Resume from" in m for n, m in rows(d)), "the row to offer resuming")
        wait(d, lambda: '"action":"stop"' in self.runner.log_since_start(), "controlVideoFile stop at the runner")

    def hostile_name_plays_as_text(self):
        d = self.driver
        click_row(d, HOSTILE)
        title = js(d, "return document.getElementById('player-title').textContent")
        assert title == HOSTILE, f"the player's title is {title!r}"
        src = video_state(d)["src"]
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
            url = self.link + encoded(name)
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
        sounds = [o.get_attribute("textContent") for o in Select(d.find_element(By.ID, "audio-track")).options]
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
        Select(d.find_element(By.ID, "audio-track")).select_by_index(1)
        wait(d, lambda: "audio=1" in video_state(d)["src"], "a stream with the second sound track")
        wait(d, lambda: video_state(d)["t"] > 0.5, "the stream with the second sound track to play")
        assert 10 <= begins() <= 16, f"the second sound track starts the film at {begins()} s, not where it was"
        Select(d.find_element(By.ID, "subtitle-track")).select_by_index(1)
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
        choice = d.find_element(By.ID, "subtitle-track")
        wait(d, lambda: choice.is_displayed() and len(Select(choice).options) == 2, "the clip's subtitle file offered")
        Select(choice).select_by_index(1)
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
        keys.send_keys(Keys.ARROW_DOWN).perform()
        second = rows(d)[1][0]
        wait(d, lambda: focused() == second, "Arrow Down to move to the second row")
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
        names = natural_order(self.names + extra)

        def listed_after_reload():
            d.refresh()  # a fresh page: its first list
            wait(d, lambda: js(d, "return document.documentElement.dataset.videos"), "a list after a reload")
            return js(d, "return document.documentElement.dataset.videos") == str(len(names))

        wait(d, listed_after_reload, "the runner to list the new files")
        shown = [n for n, _ in rows(d)]
        assert shown == names[: len(shown)], f"the first screen shows {shown}, expected {names[:len(shown)]}"
        pitch = js(d, "return document.getElementById('pitch').offsetHeight")
        for index in (123, 250, len(names) - 1):
            js(d, "window.scrollTo(0, document.getElementById('list').getBoundingClientRect().top"
                  " + window.scrollY + arguments[0] * arguments[1])", index, pitch)
            wait(d, lambda: any(int(i) == index for i in js(d, "return [...document.querySelectorAll('#list .row')]"
                                                           ".map(r => r.dataset.index)")), f"row {index} drawn")
            drawn = js(d, "return [...document.querySelectorAll('#list .row')].map(r => [+r.dataset.index,"
                          " r.querySelector('.row-name').textContent])")
            wrong = [(i, n, names[i]) for i, n in drawn if names[i] != n]
            assert not wrong, f"rows out of order near {index}: {wrong[:5]}"
        js(d, "window.scrollTo(0, 0)")
        box = d.find_element(By.ID, "filter")
        box.send_keys("trip 4")
        want = [n for n in names if "trip" in n.lower() and "4" in n]  # each word anywhere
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
            }).observe(document, {attributes: true, subtree: true, attributeFilter: ['data-rooms']});
        """})["identifier"]
        try:
            d.refresh()
            typed = wait(d, lambda: js(d, "return window.typedEarly"), "the filter typed as the list arrived")
        finally:
            d.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": early})
        trips = [n for n in names if "trip" in n.lower()]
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
        phases = [self.list_matches_folder, self.details_in_list, self.filter_and_sort, self.device_name, self.clip_plays_and_seeks,
                  self.reload_offers_resume, self.hostile_name_plays_as_text, self.unplayable_files_say_so,
                  self.film_repackaged_for_the_browser, self.subtitles_beside_a_video,
                  self.keyboard_and_remote, self.server_restart, self.long_list_in_order,
                  self.page_kept_its_rules]
        return run_phases(self, phases, folder)

    def dump(self):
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
