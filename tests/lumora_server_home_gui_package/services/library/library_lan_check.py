"""Checks the library's routes of a runner from another host: library_lan_check.py URL FOLDER."""
import http.client
import json
import os
import sys
import time
import urllib.parse

from lumora_test import TIME_FACTOR, wait_for

base, folder = sys.argv[1], sys.argv[2]
parsed = urllib.parse.urlsplit(base)


def ask(path, headers=None):
    connection = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=10 * TIME_FACTOR)
    connection.request("GET", path, headers=headers or {})
    answer = connection.getresponse()
    body = answer.read()
    connection.close()
    return answer.status, dict((k.lower(), v) for k, v in answer.getheaders()), body


def check(condition, what):
    if not condition:
        print("FAIL:", what)
        sys.exit(1)


nested = "Shows/Some Show/Season 1/Some Show S01E01.mkv"
# The tree is read on its own thread: the first answers may come before it is.
top = wait_for("the top folder to list its sub-folders",
               lambda: (lambda a: a[0] == 200 and json.loads(a[2])["folders"] and json.loads(a[2]))(ask("/library")),
               timeout=10 * TIME_FACTOR)
check([f["name"] for f in top["folders"]] == ["Movies", "Shows"], f"top folders: {top['folders']}")
check([v["path"] for v in top["videos"]] == ["top.mp4"], f"top videos: {top['videos']}")
check(top["folders"][1]["videos"] == 1, "Shows holds one video, the loop read once")

status, _, body = ask("/library?folder=" + urllib.parse.quote("Shows/Some Show/Season 1", safe=""))
check(status == 200 and [v["path"] for v in json.loads(body)["videos"]] == [nested], f"season: {status} {body[:200]}")

link = "/files/" + "/".join(urllib.parse.quote(part) for part in nested.split("/"))
status, fields, _ = wait_for("the stable link to redirect", lambda: (lambda a: a[0] == 307 and a)(ask(link)), timeout=10 * TIME_FACTOR)
location = fields["location"]
target = urllib.parse.urlsplit(location)
connection = http.client.HTTPConnection(target.hostname, target.port, timeout=10 * TIME_FACTOR)
connection.request("GET", target.path, headers={"Range": "bytes=2-5"})
answer = connection.getresponse()
check(answer.status == 206 and answer.read() == b"2345", f"the proxy serves the nested video at {location}")
for refused in ["/files/Shows/..%2F..%2Fetc/passwd", "/files/Shows%2FSome%20Show", "/files/" + urllib.parse.quote(folder)]:
    check(ask(refused)[0] == 404, f"{refused} is not a video")

# The event stream announces a video copied into a sub-folder.
version = json.loads(ask("/library/all")[2])["version"]
stream = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=10 * TIME_FACTOR)
stream.request("GET", "/library/events")
events = stream.getresponse()
check(events.status == 200 and events.getheader("Content-Type").startswith("text/event-stream"), "an event stream")
check(events.fp.readline() == b"retry: 2000\n", "retry first")
os.makedirs(os.path.join(folder, "Shows/Some Show/Season 2"))
with open(os.path.join(folder, "Shows/Some Show/Season 2/Some Show S02E01.mkv"), "wb") as video:
    video.write(b"new")
announced = None
deadline = time.monotonic() + 10 * TIME_FACTOR
while time.monotonic() < deadline and announced is None:
    line = events.fp.readline().decode()
    if line.startswith("data: "):
        announced = json.loads(line[6:])["version"]
check(announced is not None and announced != version, "a new version was announced")
listed = json.loads(ask("/library/all")[2])
check(listed["version"] == announced, "the list has the announced version")
check("Shows/Some Show/Season 2/Some Show S02E01.mkv" in [v["path"] for v in listed["videos"]], "the new video is listed")
print("PASS")
