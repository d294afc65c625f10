"""Repackaged streams and subtitles in a real browser against the real runner, phase by phase.

    media_stream_browser_test.py RUNNER FOLDER WORK_DIR

Runs in the client namespace of tests/support/in_lan; starts the runner in the server namespace.
The test's page is the server's own subtitle list, so the <video> and <track> it adds load from
the same origin as the web player's would. Each phase prints PASS or what failed.
"""

import json
import os
import sys
import time
import urllib.request

from browser_session import Runner, ffmpeg_children, leave_and_see_ended, run_phases, wait
from lumora_test import TIME_FACTOR

runner_program, folder, work = sys.argv[1:4]


class Test:
    def __init__(self):
        self.runner = Runner(runner_program, os.environ["LUMORA_LAN_SERVER_NS"], os.path.join(work, "state"),
                             os.path.join(work, "runner.log"))
        self.driver = None
        self.url = None

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def play(self, source, tracks=(), start=True):
        """A fresh <video> on the page playing `source` (or only opening it), with `tracks` as <track> elements."""
        self.js("""
            document.querySelectorAll('video').forEach(v => { v.removeAttribute('src'); v.load(); v.remove(); });
            const video = document.createElement('video');
            video.preload = arguments[2] ? 'auto' : 'metadata';
            for (const url of arguments[1]) {
                const track = document.createElement('track');
                track.kind = 'subtitles';
                track.src = url;
                video.appendChild(track);
            }
            document.body.appendChild(video);
            for (const track of video.textTracks) track.mode = 'showing';
            video.src = arguments[0];
            if (arguments[2]) video.play().catch(e => { video.dataset.failed = String(e); });
        """, source, list(tracks), start)

    def video(self, what):
        return self.js("const v = document.querySelector('video'); return v ? " + what + " : null")

    def wait_playing(self, seconds):
        wait(self.driver, lambda: (self.video("v.currentTime") or 0) > seconds or self.video("v.error && v.error.message")
             or self.video("v.dataset.failed"), f"{seconds} s of playback")
        error = self.video("v.error && (v.error.code + ' ' + v.error.message)") or self.video("v.dataset.failed")
        assert not error, f"the video failed: {error}"

    # -------------------------------------------------------------- phases

    def listing_names_the_tracks(self):
        self.driver.get(self.url + "subtitles/Film.mkv")
        listing = json.loads(self.js("return document.body.innerText"))
        assert listing == {"tracks": [{"id": "track-0", "label": "English", "language": "eng", "source": "embedded",
                                       "text": True, "url": "/subtitles/Film.mkv/track-0.vtt"}]}, listing

    def ac3_film_plays_with_sound(self):
        self.play("/stream/Film.mkv")
        self.wait_playing(2.5)
        decoded = self.video("[v.webkitAudioDecodedByteCount, v.webkitVideoDecodedByteCount, v.videoWidth]")
        assert decoded[0] > 0, f"no sound decoded: {decoded}"
        assert decoded[1] > 0 and decoded[2] == 320, f"no picture decoded: {decoded}"

    def start_in_the_middle_plays_from_there(self):
        # The page's own rules let it connect nowhere; the header is read from here instead.
        request = urllib.request.Request(self.url + "stream/Film.mkv?start=10.5", method="HEAD")
        with urllib.request.urlopen(request, timeout=10 * TIME_FACTOR) as answer:
            head = [answer.status, answer.headers["X-Stream-Start"], answer.headers["X-Stream-Duration"]]
        assert head[0] == 200 and abs(float(head[1]) - 10.0) < 0.1 and abs(float(head[2]) - 20.0) < 0.2, head
        self.play("/stream/Film.mkv?start=10.5")
        self.wait_playing(1.0)
        assert self.video("v.webkitAudioDecodedByteCount") > 0, "no sound decoded"
        # What is left of the film after the start the answer named, and no more.
        expected = 20.0 - float(head[1])
        buffered = "v.buffered.length ? v.buffered.end(v.buffered.length - 1) : 0"
        try:
            wait(self.driver, lambda: abs(self.video(buffered) - expected) < 0.3, "the rest of the film to be buffered")
        except AssertionError:
            raise AssertionError(f"buffered to {self.video(buffered)} s after a start of {head[1]} s") from None
        time.sleep(0.5)
        assert abs(self.video(buffered) - expected) < 0.3, f"buffered on to {self.video(buffered)} s"

    def subtitles_load_as_text_tracks(self):
        for source, track, first_cue in [("/stream/Clip.mp4", "/subtitles/Clip.mp4/file-0.vtt", 1.0),
                                         ("/stream/Film.mkv", "/subtitles/Film.mkv/track-0.vtt", 1.0),
                                         ("/stream/Film.mkv?start=10", "/subtitles/Film.mkv/track-0.vtt?start=10", 2.0)]:
            self.play(source, [track])
            wait(self.driver, lambda: self.video("v.textTracks[0].cues && v.textTracks[0].cues.length") or 0,
                 f"the cues of {track}")
            cues = self.video("Array.from(v.textTracks[0].cues).map(c => [c.startTime, c.text])")
            assert cues[0][1] == ("Hello there" if first_cue == 1.0 else "Second cue"), cues
            assert abs(cues[0][0] - first_cue) < 0.1, f"{track}: {cues}"

    def leaving_ends_ffmpeg(self):
        # The streams of the phases before are let go first: they count against this address's
        # streams, and only this film's FFmpeg may be at work below.
        self.driver.get("about:blank")
        wait(self.driver, lambda: ffmpeg_children(self.runner.process.pid) == [], "earlier streams to end")
        self.driver.get(self.url + "subtitles/Film.mkv")
        # A viewer who opens the film and waits: the browser reads the start and stops reading
        # (a playing one may read a whole small film ahead), so FFmpeg is still there to end.
        self.play("/stream/Noise.mkv", start=False)
        wait(self.driver, lambda: self.video("v.readyState") >= 1, "the film's details")
        running = wait(self.driver, lambda: ffmpeg_children(self.runner.process.pid), "the film's FFmpeg")
        assert len(running) == 1, f"expected one FFmpeg at work, found {running}"
        leave_and_see_ended(self.driver, running[0])
        assert "Stream of Noise.mkv ended (the viewer left)" in self.runner.log(), "the runner did not log the end"

    # -------------------------------------------------------------- driver

    def run(self):
        phases = [self.listing_names_the_tracks, self.ac3_film_plays_with_sound,
                  self.start_in_the_middle_plays_from_there, self.subtitles_load_as_text_tracks,
                  self.leaving_ends_ffmpeg]
        return run_phases(self, phases, folder, autoplay=True)

    def dump(self):
        if self.driver:
            for entry in self.driver.get_log("browser"):
                print("browser:", entry["level"], entry["message"])
        print("--- runner log\n" + self.runner.log())


sys.exit(Test().run())
