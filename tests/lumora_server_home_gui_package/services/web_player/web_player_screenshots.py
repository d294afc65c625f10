"""Writes web-phone.png and web-desktop.png (the page listing a folder, one video half watched) and
web-player.png (a film the server repackages, with its subtitles).

    web_player_screenshots.py RUNNER FOLDER WORK_DIR OUT_DIR
"""

import json
import os
import sys
import time

from selenium.webdriver.common.by import By

from browser_session import Runner, chromium, set_viewport
from lumora_test import TIME_FACTOR

runner_program, folder, work, out = sys.argv[1:5]
runner = Runner(runner_program, os.environ["LUMORA_LAN_SERVER_NS"], os.path.join(work, "state"),
                os.path.join(work, "runner.log"))
watched = "Holiday in Lisbon.mp4"
sizes = [("web-phone.png", 390, 844, True), ("web-desktop.png", 1280, 800, False)]

driver = None
try:
    url = runner.start("--folder", folder)
    driver = chromium()
    for name, width, height, mobile in sizes:
        set_viewport(driver, width, height, mobile)
        driver.get(url)
        key = f"lumora.position:{watched}|{os.path.getsize(os.path.join(folder, watched))}"
        driver.execute_script("localStorage.setItem(arguments[0], arguments[1])", key,
                              json.dumps({"t": 34, "d": 95}))
        driver.refresh()
        deadline = time.monotonic() + 20 * TIME_FACTOR
        while driver.execute_script("return document.documentElement.dataset.videos") is None:
            if time.monotonic() > deadline:
                raise SystemExit("the list did not arrive")
            time.sleep(0.05)
        # Every picture drawn (the details come after the list) and the status pill's colour change.
        pictures = """const rows = [...document.querySelectorAll('#list .row:not(.row-folder-item)')];
            return rows.length > 0 && rows.every(r => { const i = r.querySelector('img.picture');
                return i && !i.hidden && i.complete && i.naturalWidth > 0; })"""
        while not driver.execute_script(pictures):
            if time.monotonic() > deadline:
                raise SystemExit("the pictures did not arrive")
            time.sleep(0.1)
        # "Recently added" takes its pictures a moment after the list; a video not read yet has none.
        recent = """return [...document.querySelectorAll('.recent-item img.picture')].every(i => !i.hidden && i.complete)"""
        settle = time.monotonic() + 3 * TIME_FACTOR
        while not driver.execute_script(recent) and time.monotonic() < settle:
            time.sleep(0.1)
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(out, name))
        print("wrote", os.path.join(out, name))
    # The player with a film the server repackages: its own timeline, its subtitles turned on.
    set_viewport(driver, 1280, 800, False)
    driver.get(url)
    deadline = time.monotonic() + 30 * TIME_FACTOR
    film = """return [...document.querySelectorAll('#list .row')].find(r => r.title === 'Birthday.mkv')"""
    while not driver.execute_script(film):
        if time.monotonic() > deadline:
            raise SystemExit("the list did not arrive")
        time.sleep(0.05)
    driver.execute_script(film).click()  # a click, so the browser lets it play
    playing = """const v = document.getElementById('video');
        return v.currentTime > 4 && !document.getElementById('timeline').hidden"""
    while not driver.execute_script(playing):
        if time.monotonic() > deadline:
            raise SystemExit("the film did not play")
        time.sleep(0.1)
    driver.find_element(By.ID, "subtitle-choice").click()
    driver.find_elements(By.CSS_SELECTOR, "#menu .menu-item")[1].click()
    showing = """const t = [...document.getElementById('video').textTracks].find(t => t.mode === 'showing');
        return t && t.activeCues && t.activeCues.length > 0"""
    while not driver.execute_script(showing):
        if time.monotonic() > deadline:
            raise SystemExit("the subtitles did not show")
        time.sleep(0.05)
    driver.execute_script("document.getElementById('video').pause()")
    time.sleep(0.3)
    driver.save_screenshot(os.path.join(out, "web-player.png"))
    print("wrote", os.path.join(out, "web-player.png"))
    runner.stop()
finally:
    if driver:
        driver.quit()
    runner.kill()
