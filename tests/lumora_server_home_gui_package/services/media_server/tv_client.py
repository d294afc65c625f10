"""A small stdlib-only UPnP client for the TV media server's details; exits 1 on the first failure.

    tv_client.py DESCRIPTION_URL FOLDER CLIENT_ADDRESS WEB_PORT
Run in the client namespace. FOLDER is the served folder (the same files are visible here);
WEB_PORT the runner's web port on the same address, where the web page saves positions.
"""
import http.client
import http.server
import os
import re
import shutil
import socket
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

from lumora_test import TIME_FACTOR

description_url = urllib.parse.urlparse(sys.argv[1])
folder = sys.argv[2]
client_address = sys.argv[3]
WEB_PORT = int(sys.argv[4])
HOST, PORT = description_url.hostname, description_url.port
DIRECTORY = "urn:schemas-upnp-org:service:ContentDirectory:1"
NS = {
    "d": "urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/",
    "dc": "http://purl.org/dc/elements/1.1/",
    "upnp": "urn:schemas-upnp-org:metadata-1-0/upnp/",
    "dlna": "urn:schemas-dlna-org:metadata-1-0/",
    "sec": "http://www.sec.co.kr/",
}


def check(condition, text):
    if not condition:
        print("FAILED:", text)
        sys.exit(1)


def request(method, path, body=b"", headers=None, host=HOST, port=PORT):
    connection = http.client.HTTPConnection(host, port, timeout=15 * TIME_FACTOR)
    connection.request(method, path, body=body, headers=headers or {})
    answer = connection.getresponse()
    data = answer.read()
    connection.close()
    return answer.status, {k.lower(): v for k, v in answer.getheaders()}, data


def soap(action, arguments, service=DIRECTORY, path="/ContentDirectory/control"):
    body = "".join(f"<{k}>{v}</{k}>" for k, v in arguments)
    envelope = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                f'<u:{action} xmlns:u="{service}">{body}</u:{action}></s:Body></s:Envelope>')
    status, _, data = request("POST", path, envelope.encode(), {
        "Content-Type": 'text/xml; charset="utf-8"', "SOAPAction": f'"{service}#{action}"'})
    root = ElementTree.fromstring(data)
    if status != 200:
        code = root.find(".//{urn:schemas-upnp-org:control-1-0}errorCode")
        return status, int(code.text) if code is not None else None
    reply = root.find(".//{%s}%sResponse" % (service, action))
    return status, {child.tag: child.text or "" for child in reply}


def browse(object_id, flag="BrowseDirectChildren", start=0, count=0, sort=""):
    status, out = soap("Browse", [("ObjectID", escape(object_id)), ("BrowseFlag", flag), ("Filter", "*"),
                                  ("StartingIndex", start), ("RequestedCount", count), ("SortCriteria", sort)])
    if status != 200:
        return status, out, None
    return status, out, ElementTree.fromstring(out["Result"])


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def children(object_id):
    status, out, didl = browse(object_id)
    check(status == 200, f"browse {object_id}: {out}")
    check(int(out["NumberReturned"]) == int(out["TotalMatches"]) == len(didl), f"counts of {object_id}: {out}")
    return didl


def titles(didl):
    return [element.find("dc:title", NS).text for element in didl]


# The root: four containers with their child counts.
root = children("0")
check(titles(root) == ["Folders", "All videos", "Recently added", "Continue watching"], f"root {titles(root)}")
check(all(element.get("childCount") is not None for element in root), "childCount on every container")
status, out, didl = browse("0", "BrowseMetadata")
check(status == 200 and didl[0].get("id") == "0" and didl[0].get("childCount") == "4", f"metadata of the root {out}")

# Every item of "All videos", from every folder of the tree but hidden ones (the tidy title, the
# bytes' URL).
expected_titles = sorted(re.sub(r"[._]", " ", os.path.splitext(name)[0]).strip()
                         for top, folders, names in os.walk(folder)
                         if not any(part.startswith(".") for part in os.path.relpath(top, folder).split(os.sep)
                                    if part != ".")
                         for name in names if name.endswith((".mp4", ".mkv")))


def item_of(title):
    for element in children("A"):
        if element.find("dc:title", NS).text == title:
            return element
    return None


# The details arrive once the media helper has read the files.
deadline = time.monotonic() + 60 * TIME_FACTOR
while True:
    film = item_of("Film One")
    check(film is not None, f"no 'Film One' in {titles(children('A'))}")
    resource = film.find("d:res", NS)
    if resource.get("duration"):
        break
    check(time.monotonic() < deadline, "the duration never came")
    time.sleep(0.5)

protocol = resource.get("protocolInfo")
check(protocol.startswith("http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_MP_SD_AAC_MULT5;DLNA.ORG_OP=01;"), protocol)
check("DLNA.ORG_FLAGS=017" in protocol, protocol)
check(re.fullmatch(r"0:00:0[23]\.\d{3}", resource.get("duration")), resource.get("duration"))
check(resource.get("resolution") == "320x240", resource.get("resolution"))
check(int(resource.get("size")) == os.path.getsize(os.path.join(folder, "Film.One.mp4")), "size")
check(film.find("upnp:class", NS).text == "object.item.videoItem", "class")
art = film.find("upnp:albumArtURI", NS)
check(art is not None and art.get("{urn:schemas-dlna-org:metadata-1-0/}profileID") == "JPEG_TN", "albumArtURI")
status, headers, data = request("GET", urllib.parse.urlparse(art.text).path)
check(status == 200 and headers["content-type"] == "image/jpeg" and data[:3] == b"\xff\xd8\xff", "the picture")
subtitles = [r for r in film.findall("d:res", NS) if r.get("protocolInfo") == "http-get:*:text/srt:*"]
caption = film.find("sec:CaptionInfoEx", NS)
check(len(subtitles) == 1 and caption is not None and caption.text == subtitles[0].text, "subtitle res and CaptionInfoEx")
status, _, data = request("GET", urllib.parse.urlparse(subtitles[0].text).path)
check(status == 200 and data == open(os.path.join(folder, "Film.One.en.srt"), "rb").read(), "the subtitle's bytes")

# A film's own text track: offered once its details are read, converted to SubRip when fetched.
deadline = time.monotonic() + 60 * TIME_FACTOR
while True:
    subbed = item_of("Subbed")
    check(subbed is not None, f"no 'Subbed' in {titles(children('A'))}")
    inside = [r for r in subbed.findall("d:res", NS) if r.get("protocolInfo") == "http-get:*:text/srt:*"]
    if inside:
        break
    check(time.monotonic() < deadline, "the film's own subtitles were never offered")
    time.sleep(0.5)
inside_caption = subbed.find("sec:CaptionInfoEx", NS)
check(len(inside) == 1 and inside_caption is not None and inside_caption.text == inside[0].text,
      "embedded res and CaptionInfoEx")
status, headers, data = request("GET", urllib.parse.urlparse(inside[0].text).path)
check(status == 200 and headers.get("content-type", "").startswith("text/srt"), f"the converted track {status} {headers}")
# (Muxing may move the cues by the film's first timestamp, a few hundredths of a second.)
check(re.fullmatch(rb"\s*1\r?\n00:00:00,5\d\d --> 00:00:02,0\d\d\r?\nInside the film\s*", data),
      f"the converted cues {data!r}")
status, _, again = request("GET", urllib.parse.urlparse(inside[0].text).path)
check(status == 200 and again == data, "the track again, from what was kept")
status, headers, _ = request("HEAD", urllib.parse.urlparse(resource.text).path.replace("Film.One.mp4", "Subbed.mkv"),
                             headers={"getCaptionInfo.sec": "1"})
check(headers.get("captioninfo.sec") == inside[0].text, f"CaptionInfo.sec of the film {headers}")

# The bytes: HEAD and ranges with the headers DLNA clients read.
video_path = urllib.parse.urlparse(resource.text).path
status, headers, data = request("HEAD", video_path, headers={"getcontentFeatures.dlna.org": "1",
                                                             "transferMode.dlna.org": "Streaming",
                                                             "getCaptionInfo.sec": "1"})
check(status == 200 and data == b"", f"HEAD {status}")
check(headers.get("contentfeatures.dlna.org", "").startswith("DLNA.ORG_PN=AVC_MP4_MP_SD_AAC_MULT5;DLNA.ORG_OP=01"),
      f"contentFeatures {headers}")
check(headers.get("transfermode.dlna.org") == "Streaming" and headers.get("accept-ranges") == "bytes", f"{headers}")
check(headers.get("captioninfo.sec") == caption.text, f"CaptionInfo.sec {headers}")
film_bytes = open(os.path.join(folder, "Film.One.mp4"), "rb").read()
status, headers, data = request("GET", video_path, headers={"Range": "bytes=1000-"})
check(status == 206 and data == film_bytes[1000:], f"open range {status} {len(data)}")
status, headers, data = request("GET", video_path)
check(status == 200 and data == film_bytes, "the whole file")
status, headers, _ = request("GET", video_path, headers={"Range": f"bytes={len(film_bytes) + 10}-"})
check(status == 416, f"a range past the end {status}")

# Names that need escaping come back as they are.
odd = item_of("A & <b> \"q\" 'x'")
check(odd is not None, f"odd name in {titles(children('A'))}")

# Paging and sorting as TVs ask.
status, out, didl = browse("A", start=1, count=1)
check(status == 200 and out["NumberReturned"] == "1" and int(out["TotalMatches"]) == len(expected_titles), f"page {out}")
ascending = titles(browse("A", sort="+dc:title")[2])
check(ascending.index("Episode 2") < ascending.index("Episode 10"), f"natural order {ascending}")
check(titles(browse("A", sort="-dc:title")[2]) == ascending[::-1], "descending order")

# Positions the web page saves reach TVs: a half-watched video in "Continue watching" with where to
# resume, a watched one counted as played once, and neither invents the other's property.
web = f"{HOST}:{WEB_PORT}"
page = {"Origin": f"http://{web}", "Content-Type": "application/json"}
status, _, data = request("PUT", "/progress/Episode%202.mp4", b'{"position":52.4,"duration":600,"device":"TV test"}',
                          page, port=WEB_PORT)
check(status == 200, f"PUT /progress {status} {data}")
status, _, data = request("POST", "/progress/Episode%2010.mp4/watched", b"", {"Origin": f"http://{web}"},
                          port=WEB_PORT)
check(status == 200, f"POST /progress/.../watched {status} {data}")
deadline = time.monotonic() + 30 * TIME_FACTOR
while True:
    resume = children("C")
    if titles(resume) == ["Episode 2"]:
        break
    check(time.monotonic() < deadline, f"'Continue watching' never showed the position: {titles(resume)}")
    time.sleep(0.2)
position = resume[0].find("upnp:lastPlaybackPosition", NS)
check(position is not None and position.text == "0:00:52", f"lastPlaybackPosition {ElementTree.tostring(resume[0])}")
check(resume[0].get("id") == "C:Episode%202.mp4" and resume[0].get("parentID") == "C", "the item's IDs")
check(resume[0].find("upnp:playbackCount", NS) is None, "a half-watched video counted as played")
watched = item_of("Episode 10")
count = watched.find("upnp:playbackCount", NS)
check(count is not None and count.text == "1", f"playbackCount {ElementTree.tostring(watched)}")
check(watched.find("upnp:lastPlaybackPosition", NS) is None, "a watched video with a position")
check(children("0")[3].get("childCount") == "1", "the count of 'Continue watching'")

# Unknown objects and bad requests are faults, not answers.
check(browse("F/no-such-folder")[:2] == (500, 701), "an unknown container is 701")
check(browse("A:no-such-video")[:2] == (500, 701), "an unknown item is 701")
status, out = soap("Search", [("ContainerID", "0"), ("SearchCriteria", 'dc:title contains "film o"'), ("Filter", "*"),
                              ("StartingIndex", 0), ("RequestedCount", 0), ("SortCriteria", "")])
check(status == 200 and out["TotalMatches"] == "1" and "Film One" in out["Result"], f"search {out}")
status, out = soap("Search", [("ContainerID", "0"),
                              ("SearchCriteria", 'upnp:class derivedfrom "object.item.videoItem" and dc:title contains "x"'),
                              ("Filter", "*"), ("StartingIndex", 0), ("RequestedCount", 0), ("SortCriteria", "")])
check(status == 200 and out["TotalMatches"] == "1", f"search with a class {out}")
status, code = soap("Search", [("ContainerID", "0"), ("SearchCriteria", 'dc:creator = "x"'), ("Filter", "*"),
                               ("StartingIndex", 0), ("RequestedCount", 0), ("SortCriteria", "")])
check((status, code) == (500, 708), f"an unsupported search {status} {code}")

# Malformed, oversized and unbounded SOAP bodies are refused; the server still answers afterwards.
cases = [
    ("malformed", b"<s:Envelope><s:Body><u:Browse", {"Content-Type": "text/xml", "SOAPAction": f'"{DIRECTORY}#Browse"'}),
    ("oversized", b"<x>" + b"a" * 70000 + b"</x>", {"Content-Type": "text/xml", "SOAPAction": f'"{DIRECTORY}#Browse"'}),
]
for name, body, headers in cases:
    status, _, _ = request("POST", "/ContentDirectory/control", body, headers)
    check(400 <= status < 600 and status != 200, f"{name} SOAP answered {status}")
    if name == "oversized":
        check(status == 413, f"oversized SOAP answered {status}")
connection = http.client.HTTPConnection(HOST, PORT, timeout=15 * TIME_FACTOR)
connection.putrequest("POST", "/ContentDirectory/control")
connection.putheader("Transfer-Encoding", "chunked")
connection.putheader("SOAPAction", f'"{DIRECTORY}#Browse"')
connection.endheaders()
connection.send(b"5\r\nhello\r\n0\r\n\r\n")
check(connection.getresponse().status == 411, "a chunked SOAP body")
connection.close()
check(browse("0")[0] == 200, "the server answers after bad requests")

# Eventing: callbacks go only to the subscriber's own address.
notifications = []


class Callback(http.server.BaseHTTPRequestHandler):
    def do_NOTIFY(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        notifications.append(body.decode())
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


listener = http.server.ThreadingHTTPServer((client_address, 0), Callback)
threading.Thread(target=listener.serve_forever, daemon=True).start()
callback = f"<http://{client_address}:{listener.server_address[1]}/event>"
status, _, _ = request("SUBSCRIBE", "/ContentDirectory/event",
                       headers={"CALLBACK": "<http://192.168.77.99:8000/event>", "NT": "upnp:event", "TIMEOUT": "Second-300"})
check(status == 412, f"a callback to another address {status}")
status, headers, _ = request("SUBSCRIBE", "/ContentDirectory/event",
                             headers={"CALLBACK": callback, "NT": "upnp:event", "TIMEOUT": "Second-300"})
check(status == 200 and headers.get("sid", "").startswith("uuid:"), f"subscribe {status} {headers}")


def update_id_evented():
    values = [int(v) for n in notifications for v in re.findall(r"<SystemUpdateID>(\d+)</SystemUpdateID>", n)]
    return values[-1] if values else None


deadline = time.monotonic() + 10 * TIME_FACTOR
while update_id_evented() is None:
    check(time.monotonic() < deadline, "no initial event")
    time.sleep(0.1)
status, out = soap("GetSystemUpdateID", [])
first = int(out["Id"])
check(update_id_evented() == first, f"evented {update_id_evented()} asked {first}")

# A library change is seen through SystemUpdateID, asked and evented.
shutil.copy(os.path.join(folder, "Film.One.mp4"), os.path.join(folder, "Copied in.mp4"))
deadline = time.monotonic() + 20 * TIME_FACTOR
while int(soap("GetSystemUpdateID", [])[1]["Id"]) == first:
    check(time.monotonic() < deadline, "SystemUpdateID never changed")
    time.sleep(0.2)
check(item_of("Copied in") is not None, "the new video is listed")
deadline = time.monotonic() + 10 * TIME_FACTOR
while update_id_evented() == first:
    check(time.monotonic() < deadline, "the change was not evented")
    time.sleep(0.1)
# SSDP: malformed and oversized packets are dropped without harm; a flood of searches from one
# address gets at most 20 answers a second.
SEARCH = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
          "ST: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n").encode()
searcher = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
searcher.bind((client_address, 0))
for junk in (b"\x00" * 8, b"M-SEARCH * HTTP/1.1\r\nMAN", b"NOTIFY * HTTP/1.1\r\n" + b"X" * 60000 + b"\r\n\r\n"):
    searcher.sendto(junk, ("239.255.255.250", 1900))
for _ in range(100):
    searcher.sendto(SEARCH, ("239.255.255.250", 1900))
searcher.settimeout(0.2)
answers = 0
# The answers come within MX (1 s) of each search; the window is a bound for them to arrive.
deadline = time.monotonic() + 2.5 * TIME_FACTOR
while time.monotonic() < deadline:
    try:
        data = searcher.recv(65536)
    except socket.timeout:
        continue
    if b"MediaServer:1" in data:
        answers += 1
check(1 <= answers <= 20, f"{answers} answers to 100 searches")
print(f"{answers} answers to a flood of 100 searches")
time.sleep(1.1)
searcher.sendto(SEARCH, ("239.255.255.250", 1900))
searcher.settimeout(3 * TIME_FACTOR)
check(b"MediaServer:1" in searcher.recv(65536), "no answer a second after the flood")
check(browse("0")[0] == 200, "the server answers after the flood")
print("details, bytes, faults, limits and eventing as expected")
