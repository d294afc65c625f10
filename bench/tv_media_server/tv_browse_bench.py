"""Times Browse pages of the largest container of two UPnP media servers, in alternating rounds.

    tv_browse_bench.py VIDEOS ROUNDS NAME=DESCRIPTION_URL...
Finds each server's ContentDirectory control URL, looks for a container of VIDEOS children (at
most three levels down), then asks for it in pages of 50 as TVs do, a new connection per request.
Prints the time per page of each and the ratio of each to the first.
"""
import http.client
import statistics
import sys
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

videos, rounds = int(sys.argv[1]), int(sys.argv[2])
servers = [argument.split("=", 1) for argument in sys.argv[3:]]
DIRECTORY = "urn:schemas-upnp-org:service:ContentDirectory:1"
DEVICE = "{urn:schemas-upnp-org:device-1-0}"


def post(url, action, body):
    parts = urllib.parse.urlparse(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
    envelope = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                f'<u:{action} xmlns:u="{DIRECTORY}">{body}</u:{action}></s:Body></s:Envelope>')
    connection.request("POST", parts.path, envelope.encode(), {
        "Content-Type": 'text/xml; charset="utf-8"', "SOAPAction": f'"{DIRECTORY}#{action}"'})
    answer = connection.getresponse()
    data = answer.read()
    connection.close()
    if answer.status != 200:
        raise RuntimeError(f"{action}: {answer.status} {data[:200]}")
    return data


def browse(control, object_id, start, count):
    data = post(control, "Browse", f"<ObjectID>{object_id}</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag>"
                                    f"<Filter>*</Filter><StartingIndex>{start}</StartingIndex>"
                                    f"<RequestedCount>{count}</RequestedCount><SortCriteria></SortCriteria>")
    result = ElementTree.fromstring(data).find(".//Result").text
    return ElementTree.fromstring(result)


def control_url(description):
    parts = urllib.parse.urlparse(description)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
    connection.request("GET", parts.path)
    root = ElementTree.fromstring(connection.getresponse().read())
    for service in root.iter(DEVICE + "service"):
        if service.find(DEVICE + "serviceType").text == DIRECTORY:
            return urllib.parse.urljoin(description, service.find(DEVICE + "controlURL").text)
    raise RuntimeError("no ContentDirectory in " + description)


def big_container(control):
    level = ["0"]
    for _ in range(3):
        deeper = []
        for object_id in level:
            for container in browse(control, object_id, 0, 100):
                if not container.tag.endswith("container"):
                    continue
                if int(container.get("childCount", "0")) == videos:
                    return container.get("id")
                deeper.append(container.get("id"))
        level = deeper
    return None


targets = []
for name, description in servers:
    control = control_url(description)
    deadline = time.monotonic() + 600
    container = big_container(control)
    while container is None:
        if time.monotonic() > deadline:
            sys.exit(f"{name}: no container of {videos} children")
        time.sleep(2)
        container = big_container(control)
    targets.append((name, control, container))

times = {name: [] for name, _, _ in targets}
for _ in range(rounds):
    for name, control, container in targets:
        for start in range(0, videos, 50):
            begin = time.perf_counter()
            page = browse(control, container, start, 50)
            times[name].append((time.perf_counter() - begin) * 1000)
            if len(page) != min(50, videos - start):
                sys.exit(f"{name}: page at {start} has {len(page)} entries")

first = statistics.median(times[targets[0][0]])
for name, _, container in targets:
    median = statistics.median(times[name])
    print(f"{name:10s} container {container!r}: {len(times[name])} pages of 50, "
          f"median {median:.2f} ms, mean {statistics.mean(times[name]):.2f} ms, "
          f"95th {sorted(times[name])[int(len(times[name]) * 0.95)]:.2f} ms, ratio {median / first:.2f}")
