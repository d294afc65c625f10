"""Writes web-phone.png and web-desktop.png: the page listing a folder, one video half watched.

    web_player_screenshots.py RUNNER FOLDER WORK_DIR OUT_DIR
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_session import Runner, chromium, set_viewport  # noqa: E402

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
                              json.dumps({"t": 754, "d": 5400}))
        driver.refresh()
        deadline = time.monotonic() + 20
        while driver.execute_script("return document.documentElement.dataset.videos") is None:
            if time.monotonic() > deadline:
                raise SystemExit("the list did not arrive")
            time.sleep(0.05)
        time.sleep(0.3)  # the status pill's colour change
        driver.save_screenshot(os.path.join(out, name))
        print("wrote", os.path.join(out, name))
    runner.stop()
finally:
    if driver:
        driver.quit()
    runner.kill()
