"""Asks the runner's media routes from the client namespace; exits 1 on the first failure."""
import gzip
import http.client
import json
import os
import shutil
import sys
import urllib.parse

from lumora_test import TIME_FACTOR, wait_for

base = urllib.parse.urlparse(sys.argv[1])
folder = sys.argv[2]


def ask(path, method="GET", headers=None):
    connection = http.client.HTTPConnection(base.hostname, base.port, timeout=10 * TIME_FACTOR)
    connection.request(method, path, headers=headers or {})
    answer = connection.getresponse()
    body = answer.read()
    connection.close()
    if answer.getheader("Content-Encoding") == "gzip":
        body = gzip.decompress(body)
    return answer.status, {k.lower(): v for k, v in answer.getheaders()}, body


def check(condition, text):
    if not condition:
        print("FAILED:", text)
        sys.exit(1)


# The details fill in: everything ready or unknown within a minute.
last = {}


def settled():
    status, headers, body = ask("/media/details", headers={"Accept-Encoding": "gzip"})
    check(status == 200 and headers["content-type"] == "application/json", f"details answer {status}")
    last["details"] = json.loads(body)
    return last["details"] if last["details"]["pending"] == 0 else None


details = wait_for(lambda: f"nothing pending: {last['details']}", settled, timeout=60, every=0.2)

videos = details["videos"]
expected = {
    "h264_aac.mp4": ("ready", "h264"),
    "h264_ac3.mkv": ("ready", "h264"),
    "hevc.mkv": ("ready", "hevc"),
    "Holiday 100% #1.mkv": ("ready", "hevc"),
    "truncated.mp4": ("unknown", None),
    "random.mp4": ("unknown", None),
}
# Every video in the folder is listed (the fixture script may make more than this table names).
on_disk = {name for name in os.listdir(folder) if name.rsplit(".", 1)[-1] in ("mp4", "mkv")}
check(set(videos) == on_disk and set(expected) <= on_disk, f"listed {sorted(videos)}, on disk {sorted(on_disk)}")
for name, (state, codec) in expected.items():
    one = videos[name]
    check(one["state"] == state, f"{name}: {one}")
    if state == "ready":
        check(one["video"]["codec"] == codec and one["duration"] > 2.5, f"{name}: {one}")
        check(one["thumbnail"].startswith("/media/thumbnail/" + urllib.parse.quote(name, safe="")), f"{name}: {one}")
    else:
        check(one["duration"] is None and one["thumbnail"] is None, f"{name}: {one}")
check(videos["h264_ac3.mkv"]["subtitles"][0] == {"codec": "subrip", "text": True, "language": "fre", "title": "French"},
      f"subtitles {videos['h264_ac3.mkv']}")

for name in expected:
    status, _, body = ask("/media/details/" + urllib.parse.quote(name, safe=""))
    check(status == 200 and json.loads(body) == videos[name], f"one video's details: {name} {status}")

# Thumbnails are JPEGs, cached for good under their version, and 304 when already held.
thumbnail = videos["Holiday 100% #1.mkv"]["thumbnail"]
status, headers, body = ask(thumbnail)
check(status == 200 and headers["content-type"] == "image/jpeg" and body[:3] == b"\xff\xd8\xff", f"thumbnail {status}")
check(headers["cache-control"] == "max-age=31536000, immutable", f"cache control {headers}")
check("nosniff" in headers["x-content-type-options"] and "default-src 'none'" in headers["content-security-policy"],
      f"security headers {headers}")
status, _, body = ask(thumbnail, headers={"If-None-Match": headers["etag"]})
check(status == 304 and body == b"", f"revalidation {status}")

# Nothing but listed videos: names not listed, dot segments and encoded slashes are 404.
for path in ["/media/details/outside.mp4", "/media/details/..", "/media/details/..%2Foutside.mp4",
             "/media/thumbnail/..%2F..%2Foutside.mp4", "/media/thumbnail/%2e%2e", "/media/details/a/b",
             "/media/thumbnail/truncated.mp4", "/media/nothing"]:
    status, _, _ = ask(path)
    check(status == 404, f"{path} answered {status}")
status, headers, _ = ask("/media/details", method="POST")
check(status == 405 and headers["allow"] == "GET, HEAD", f"POST answered {status}")

def wait_for_details(name, condition, text):
    seen = []

    def met():
        seen[:] = ask("/media/details/" + urllib.parse.quote(name, safe=""))
        status, _, body = seen
        return status == 200 and condition(json.loads(body))

    wait_for(lambda: f"{text}: {seen[0]} {seen[2][:300]}", met, timeout=30, every=0.2)


# A file added later and a file rewritten in place (another codec, another size) are read too.
shutil.copyfile(os.path.join(folder, "hevc.mkv"), os.path.join(folder, "Added later.mkv"))
wait_for_details("Added later.mkv", lambda one: one["state"] == "ready" and one["video"]["codec"] == "hevc", "added file")
with open(os.path.join(folder, "h264_aac.mp4"), "rb") as source:
    replacement = source.read()
with open(os.path.join(folder, "Holiday 100% #1.mkv"), "wb") as target:
    target.write(replacement)
wait_for_details("Holiday 100% #1.mkv",
         lambda one: one["state"] == "ready" and one["video"]["codec"] == "h264" and one["thumbnail"] != thumbnail,
         "rewritten file")
print("media routes: all checks passed")
