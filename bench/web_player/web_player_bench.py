"""Measures the web player and nginx's autoindex listing in one headless Chromium, CPU slowed 4x.

    web_player_bench.py PLAYER_URL LISTING_URL VIDEOS ROUNDS [trace]

With `trace`, one slowed round of the web player is traced as well and the main thread's (and any
worker's) busy time is summarised per event, from navigation to the list on screen and after it.
"""

import json
import os
import statistics
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

player_url, listing_url, videos, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
# In a tree (LUMORA_BENCH_FOLDERS, run.sh) the first screen is the top folder: its own videos on the
# page, its entries in the listing.
folders = int(os.environ.get("LUMORA_BENCH_FOLDERS", "0"))
top_videos = 0 if folders else videos
top_entries = int(os.environ.get("LUMORA_BENCH_TOP_ENTRIES", str(videos)))
tracing = sys.argv[5:6] == ["trace"]
THROTTLE = 4
QUERY = "beach lisbon 2017"


def chromium(weigh=False):
    """A fresh headless Chromium. DevTools' network log (`weigh`) copies every WebSocket frame out of
    the page, which for a 1.4 MB room costs the page's thread more than a tenth of a second at 4x:
    only the round that weighs the page has it."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="chromium-", dir=os.environ.get("HOME"))
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--no-sandbox", "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--mute-audio"):
        options.add_argument(flag)
    if weigh:
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.weighs = weigh
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
    if weigh:
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    return driver


def fresh(driver, rate):
    driver.get("about:blank")
    if driver.weighs:
        driver.get_log("performance")  # drop what came before
    else:
        driver.execute_cdp_cmd("Network.clearBrowserCache", {})  # a first visit, every round
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})


def check_uncached(driver):
    """Every file of the round came over the network, as on a first visit."""
    cached = driver.execute_script("""return performance.getEntriesByType('navigation')
        .concat(performance.getEntriesByType('resource'))
        .filter(e => e.transferSize === 0 && e.decodedBodySize > 0).map(e => e.name)""")
    if cached:
        raise SystemExit(f"served from the browser's cache: {cached}")


def wait_for(driver, script, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.02)
    raise SystemExit(f"timed out waiting for {what}")


def page_bytes(driver):
    """Bytes the page's HTTP answers carried, and the WebSocket frames it received."""
    http = ws = 0
    if not driver.weighs:
        return http, ws
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.loadingFinished":
            http += message["params"]["encodedDataLength"]
        elif message["method"] == "Network.webSocketFrameReceived":
            ws += len(message["params"]["response"]["payloadData"].encode())
    return http, ws


def measure_player(driver, rate=THROTTLE):
    fresh(driver, rate)
    driver.get(player_url)
    painted = wait_for(driver, """const m = performance.getEntriesByName('lumora-list-painted')[0];
        return m && m.startTime""", "the list")
    # With the library's routes the list may be on screen before the room (the video link) came.
    wait_for(driver, "return performance.getEntriesByName('lumora-room-received').length", "the room")
    shown, received = driver.execute_script("""return ['lumora-list-shown', 'lumora-room-received']
        .map(n => performance.getEntriesByName(n)[0].startTime)""")
    state = driver.execute_script("""return {videos: +document.documentElement.dataset.videos,
        rows: document.querySelectorAll('#list .row').length, filterable: !document.getElementById('filter').disabled}""")
    if state["videos"] != top_videos or not state["filterable"] or state["rows"] == 0:
        raise SystemExit(f"the page is not ready when it says so: {state}")
    check_uncached(driver)
    http, ws = page_bytes(driver)
    # One keystroke: the input event, the new list drawn, and the frame after it.
    keystrokes = []
    for length in range(1, len(QUERY) + 1):
        keystrokes.append(driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const box = document.getElementById('filter');
            performance.mark('bench-key');
            const start = performance.now();
            box.value = arguments[0];
            box.dispatchEvent(new Event('input', {bubbles: true}));
            document.getElementById('list').getBoundingClientRect();
            const handled = performance.now() - start;
            requestAnimationFrame(() => setTimeout(() => {
                performance.mark('bench-key-drawn');
                done([handled, performance.now() - start]);
            }, 0));
        """, QUERY[:length]))
    matches = driver.execute_script("return document.getElementById('count').textContent")
    return {"received": received, "shown": shown, "painted": painted, "keys": keystrokes, "http": http, "ws": ws, "matches": matches}


def measure_listing(driver, rate=THROTTLE):
    fresh(driver, rate)
    driver.get(listing_url)
    timing = driver.execute_script("""const n = performance.getEntriesByType('navigation')[0];
        const fcp = performance.getEntriesByName('first-contentful-paint')[0];
        return {dom: n.domContentLoadedEventEnd, load: n.loadEventEnd, fcp: fcp ? fcp.startTime : 0,
                links: document.querySelectorAll('a').length}""")
    if timing["links"] < top_entries:
        raise SystemExit(f"the listing shows {timing['links']} links, expected {top_entries}")
    check_uncached(driver)
    http, _ = page_bytes(driver)
    timing["http"] = http
    return timing


# The traced round's slowdown. The throttle spins for a multiple of the time the main thread ran,
# wall-clock, so on a loaded machine even thread time grows; unslowed (1), thread time is the
# work's own, and x4 stands for the phone.
TRACE_RATE = float(os.environ.get("LUMORA_BENCH_TRACE_RATE", THROTTLE))


def traced_round(driver):
    """One slowed round of the web player under the browser's own tracing, through its DevTools
    socket (chromedriver hands over only the first events). Returns the trace events."""
    import asyncio
    import threading
    import urllib.request
    import websockets

    address = driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
    with urllib.request.urlopen(f"http://{address}/json/version") as answer:
        browser = json.load(answer)["webSocketDebuggerUrl"]

    async def trace():
        events = []
        async with websockets.connect(browser, max_size=None) as socket:
            await socket.send(json.dumps({"id": 1, "method": "Tracing.start", "params": {
                "transferMode": "ReportEvents", "traceConfig": {"includedCategories": [
                    "devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "v8.execute",
                    "blink.user_timing", "loading", "blink"]
                    + os.environ.get("LUMORA_BENCH_TRACE_MORE", "").split(",")}}}))
            while json.loads(await socket.recv()).get("id") != 1:
                pass
            done = threading.Event()
            threading.Thread(target=lambda: (measure_player(driver, TRACE_RATE), done.set())).start()
            while not done.is_set():
                await asyncio.sleep(0.1)
            await socket.send(json.dumps({"id": 2, "method": "Tracing.end"}))
            while True:
                message = json.loads(await socket.recv())
                if message.get("method") == "Tracing.dataCollected":
                    events.extend(message["params"]["value"])
                elif message.get("method") == "Tracing.tracingComplete":
                    return events

    return asyncio.run(trace())


def spans_of(events, pid, tids, name=None):
    """The thread's complete events as (begin, end, name, thread time), parents before children."""
    return sorted(((e["ts"], e["ts"] + e.get("dur", 0), e["name"], e.get("tdur", e.get("dur", 0))) for e in events
                   if e.get("ph") == "X" and e.get("pid") == pid and e.get("tid") in tids
                   and (name is None or e["name"] == name)),
                  key=lambda s: (s[0], -s[1]))


def busy_in(spans, begin, end):
    """The thread's time on a CPU between begin and end, in us: its outermost events' thread time,
    prorated where they cross an edge. Time the machine's load took the thread off the CPU is not
    in it; the slowdown's is (the throttle holds the thread busy), so it reads as on a slow phone."""
    total = 0
    reach = begin
    for a, b, _, cpu in spans:
        if b <= reach or a >= end:
            continue
        if b > a:
            total += cpu * (min(b, end) - max(a, reach)) / (b - a)
        reach = b
    return total


def self_times(spans, begin, end):
    """Thread time per event name between begin and end: an event's own less its children's."""
    own = {}
    stack = []
    for a, b, name, cpu in spans:
        if b <= begin or a >= end:
            continue
        while stack and stack[-1][1] <= a:
            stack.pop()
        if stack:
            own[stack[-1][2]] = own.get(stack[-1][2], 0) - cpu
        own[name] = own.get(name, 0) + cpu
        stack.append((a, b, name))
    return own


def summarise_trace(events):
    """Thread (CPU) time on the page's main thread, its workers and its rasteriser, in ms: from
    navigation to the list painted, after it, and within each filter keystroke (the input event to
    the frame after it), where the rasteriser can hold up the main thread's next commit."""
    names = {(e["pid"], e["tid"]): e["args"]["name"] for e in events if e.get("ph") == "M" and e.get("name") == "thread_name"}

    def marks(name):
        return sorted(e["ts"] for e in events if e.get("name") == name and e.get("ph") in ("R", "I", "n", "b"))
    painted = marks("lumora-list-painted")
    navigation = sorted(e["ts"] for e in events if e.get("name") == "navigationStart"
                        and str(e.get("args", {}).get("data", {}).get("documentLoaderURL", "")).startswith("http"))
    if not painted or not navigation:
        print("trace: no paint mark or navigation start in the trace")
        return
    main = next(e["pid"] for e in events if e.get("name") == "lumora-list-painted")
    start, split = navigation[-1], painted[-1]
    keys = list(zip(marks("bench-key"), marks("bench-key-drawn")))
    finish = keys[-1][1] if keys else max(e["ts"] for e in events)
    print(f"trace: list painted {(split - start) / 1000:.0f} ms after navigation (trace clock), "
          f"{len(keys)} keystrokes after it; times are thread (CPU) time, the main thread slowed {TRACE_RATE:g}x")
    threads = {"main thread": ("CrRendererMain",), "workers": ("DedicatedWorker thread",),
               "rasteriser": ("CompositorTileWorker", "ThreadPoolForegroundWorker")}
    for label, prefixes in threads.items():
        tids = {tid for (pid, tid), name in names.items() if pid == main and name.startswith(prefixes)}
        spans = spans_of(events, main, tids, "RasterTask" if label == "rasteriser" else None)
        if not spans:
            continue
        # Raster tasks run side by side on several threads: summed, not merged.
        busy = (lambda b, e: sum(busy_in([s], b, e) for s in spans)) if label == "rasteriser" else (lambda b, e: busy_in(spans, b, e))
        print(f"  {label}: {busy(start, split) / 1000:.0f} ms until painted ({(split - start) / 1000:.0f} ms), "
              f"{busy(split, finish) / 1000:.0f} ms after ({(finish - split) / 1000:.0f} ms, to the last keystroke's frame)")
        if label == "rasteriser":
            print(f"    {len(spans)} tiles drawn, the slowest {max(s[3] for s in spans) / 1000:.1f} ms")
        else:
            own_before, own_after = self_times(spans, start, split), self_times(spans, split, finish)
            for name in sorted(set(own_before) | set(own_after), key=lambda n: -(own_before.get(n, 0) + own_after.get(n, 0)))[:14]:
                b, a = own_before.get(name, 0), own_after.get(name, 0)
                if b + a >= 2000:
                    print(f"    {name:<44} {b / 1000:7.1f} {a / 1000:7.1f}")
        if keys:
            per_key = [busy(a, b) / 1000 for a, b in keys]
            print(f"    per keystroke: median {statistics.median(per_key):.1f} ms, max {max(per_key):.1f} ms "
                  f"({' '.join('%.0f' % k for k in per_key)})")
            if label == "main thread":
                walls = [(b - a) / 1000 for a, b in keys]
                print(f"    per keystroke, wall clock: median {statistics.median(walls):.1f} ms, max {max(walls):.1f} ms")
                a, b = keys[per_key.index(max(per_key))]
                top = sorted(self_times(spans, a, b).items(), key=lambda kv: -kv[1])[:8]
                print("    the slowest: " + ", ".join(f"{n} {t / 1000:.1f}" for n, t in top if t >= 500))


def report():
    """The side-by-side rounds and their verdicts."""
    driver = chromium()
    try:
        players, listings = [], []
        for _ in range(rounds):  # alternate, so a busy moment of the machine hits both alike
            listings.append(measure_listing(driver))
            players.append(measure_player(driver))
        # The same once at full speed: how much of the above is the slowdown (and a busy machine).
        full_player, full_listing = measure_player(driver, 1), measure_listing(driver, 1)
    finally:
        driver.quit()
    driver = chromium(weigh=True)
    try:
        weighed_player, weighed_listing = measure_player(driver, 1), measure_listing(driver, 1)
    finally:
        driver.quit()

    median = statistics.median
    player_painted = median(p["painted"] for p in players)
    player_shown = median(p["shown"] for p in players)
    listing_load = median(t["load"] for t in listings)
    listing_fcp = median(t["fcp"] for t in listings)
    handled = [k[0] for p in players for k in p["keys"]]
    keys = [k[1] for p in players for k in p["keys"]]
    player_bytes = weighed_player["http"] + weighed_player["ws"]
    listing_bytes = weighed_listing["http"]

    with open("/proc/loadavg") as load:
        busy = load.read().split()[0]
    print(f"{videos} videos{f' in {folders} folders (the top folder first)' if folders else ''}, CPU slowed {THROTTLE}x, 390x844 viewport, median of {rounds} rounds, "
          f"machine load {busy} on {os.cpu_count()} CPUs")
    print(f"web player: room received {median(p['received'] for p in players):.0f} ms, list in the DOM {player_shown:.0f} ms, on screen and filterable {player_painted:.0f} ms "
          f"after navigation (rounds: {', '.join('%.0f' % p['painted'] for p in players)})")
    print(f"nginx autoindex: first paint {listing_fcp:.0f} ms, loaded {listing_load:.0f} ms "
          f"(rounds: {', '.join('%.0f' % t['load'] for t in listings)})")
    print(f"ratio web player / listing (on screen vs loaded): {player_painted / listing_load:.2f}x")
    print(f"filter keystrokes ({len(keys)} over {rounds} rounds, '{QUERY}' -> {players[-1]['matches']}):")
    print(f"  filtered, rows refilled and laid out: median {median(handled):.1f} ms, max {max(handled):.1f} ms")
    print(f"  until the next frame is drawn:        median {median(keys):.1f} ms, max {max(keys):.1f} ms")
    print(f"unslowed, one round: web player on screen {full_player['painted']:.0f} ms (room received "
          f"{full_player['received']:.0f} ms), listing loaded {full_listing['load']:.0f} ms, "
          f"keystroke until the next frame median {median(k[1] for k in full_player['keys']):.1f} ms")
    print(f"page weight (a round of its own: DevTools' network log slows the page): web player "
          f"{player_bytes / 1024:.0f} KiB (files {weighed_player['http'] / 1024:.0f} KiB + "
          f"room {weighed_player['ws'] / 1024:.0f} KiB), listing {listing_bytes / 1024:.0f} KiB, "
          f"ratio {player_bytes / listing_bytes:.2f}x")
    verdicts = [("list on screen <= 1000 ms", player_painted <= 1000),
                ("list <= 2x the listing", player_painted <= 2 * listing_load),
                ("keystroke <= 50 ms until the next frame (median)", median(keys) <= 50),
                ("keystroke <= 50 ms until the next frame (every one)", max(keys) <= 50)]
    for what, ok in verdicts:
        print(f"{'ok  ' if ok else 'MISS'} {what}")


if rounds > 0:
    report()
if tracing:
    driver = chromium()
    try:
        events = traced_round(driver)
        if os.environ.get("LUMORA_BENCH_TRACE_FILE"):  # for chrome://tracing or Perfetto
            with open(os.environ["LUMORA_BENCH_TRACE_FILE"], "w") as out:
                json.dump({"traceEvents": events}, out)
        summarise_trace(events)
    finally:
        driver.quit()
