"""The two ends of a web player test: the real runner in the server namespace and a headless
Chromium driven by Selenium in this (the client) namespace."""

import os
import re
import signal
import subprocess
import tempfile
import time
import traceback

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

from lumora_test import TIME_FACTOR, wait_for

WEB_PORT = 8470
# The bounds below are in seconds at a time factor of 1; each is multiplied by TIME_FACTOR.
START_WITHIN = 30
STOP_WITHIN = 30


class Runner:
    """lumora_headless in the server namespace, its output kept in a log file."""

    def __init__(self, program, namespace, state_dir, log_path, environment=None):
        self.program = program
        self.namespace = namespace
        self.state_dir = state_dir
        self.log_path = log_path
        self.environment = dict(os.environ, **(environment or {}))
        self.process = None
        self._log_start = 0

    def start(self, *arguments):
        with open(self.log_path, "ab") as log:
            self._log_start = log.tell()
            # `ip netns exec` replaces itself by the program: the pid is the runner's own.
            self.process = subprocess.Popen(
                ["ip", "netns", "exec", self.namespace, self.program, *arguments,
                 "--state-dir", self.state_dir, "--web-port", str(WEB_PORT)],
                stdout=log, stderr=subprocess.STDOUT, env=self.environment)
        # The rule of tests/support/shell/runner.sh: serving once the address is logged, a failure
        # if the runner ends first.
        found = wait_for("the runner to log its web player address",
                         lambda: re.search(r"Web player: (http://\S+/)", self.log_since_start())
                         or self.process.poll() is not None, START_WITHIN, every=0.05)
        if found is True:
            raise AssertionError(f"the runner ended with {self.process.returncode} before its web port opened")
        return found.group(1)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=STOP_WITHIN * TIME_FACTOR)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the runner still runs {STOP_WITHIN * TIME_FACTOR:g} s after SIGTERM") from None
        if status != 0:
            raise AssertionError(f"the runner ended with status {status} on SIGTERM")

    def log_since_start(self):
        with open(self.log_path, "rb") as log:
            log.seek(self._log_start)
            return log.read().decode("utf-8", "replace")

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def ffmpeg_children(pid):
    """The FFmpeg programs the runner (pid) has running."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as children:
                for child in children.read().split():
                    with open(f"/proc/{child}/comm") as name:
                        if name.read().strip() == "ffmpeg":
                            found.append(int(child))
        except FileNotFoundError:
            continue
    return found


def leave_and_see_ended(driver, pid):
    """Leaves the page for a blank one; the FFmpeg `pid` that served it must end within 5 s (scaled)."""
    driver.get("about:blank")
    wait_for("FFmpeg to end once the page has gone", lambda: not os.path.exists(f"/proc/{pid}"), 5, every=0.05)


def chromium(width=1280, height=800, performance_log=False, autoplay=False):
    """A fresh headless Chromium with a viewport of exactly width x height CSS pixels; with
    `autoplay`, media may play without a click first."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="chromium-", dir=os.environ.get("HOME"))
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--no-sandbox", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                 "--hide-scrollbars", "--mute-audio"):
        options.add_argument(flag)
    if autoplay:
        options.add_argument("--autoplay-policy=no-user-gesture-required")
    logs = {"browser": "ALL"}
    if performance_log:
        logs["performance"] = "ALL"
    options.set_capability("goog:loggingPrefs", logs)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # A page that never loads or a script that never answers is a stall, caught as one: the
    # defaults (300 s for a page) outlast the whole test.
    driver.set_page_load_timeout(30 * TIME_FACTOR)
    driver.set_script_timeout(30 * TIME_FACTOR)
    set_viewport(driver, width, height)
    return driver


def set_viewport(driver, width, height, mobile=False):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})


def wait(driver, condition, what, timeout=20):
    """condition()'s first true value, within `timeout` seconds times TIME_FACTOR."""
    bound = timeout * TIME_FACTOR
    try:
        return WebDriverWait(driver, bound, poll_frequency=0.05).until(lambda d: condition())
    except TimeoutException:
        raise AssertionError(f"timed out after {bound:g} s waiting for {what}") from None


def run_phases(test, phases, folder, **browser):
    """Starts test.runner on `folder` and test.driver, then runs each phase in turn: PASS with its
    time, or FAIL with test.dump() and the end of the run. Returns the exit status."""
    try:
        test.url = test.runner.start("--folder", folder)
        test.driver = chromium(**browser)
        for phase in phases:
            started = time.monotonic()
            try:
                phase()
            except Exception as error:  # noqa: BLE001 - every failure is reported the same way
                print(f"FAIL {phase.__name__}: {error}")
                traceback.print_exc()
                test.dump()
                return 1
            print(f"PASS {phase.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
        test.runner.stop()
        return 0
    finally:
        if test.driver:
            test.driver.quit()
        test.runner.kill()
