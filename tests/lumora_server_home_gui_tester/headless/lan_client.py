"""A client app on the LAN, built only from independent parts (python3-zeroconf, python3-websockets,
urllib; run with /usr/bin/python3): finds the server's announcement, checks its code, opens a
WebSocket to the announced address and port, creates a room, fetches a file from the video link
with a Range header, sends play, and disconnects.

  lan_client.py CODE FILE EXPECTED_BYTES_HEX RANGE_START NAMES...

Prints one JSON line with what it saw; exits non-zero with the reason when a step fails.
"""
import asyncio
import json
import sys
import urllib.error
import urllib.request

import websockets
from zeroconf import IPVersion, ServiceBrowser, Zeroconf

from lumora_test import TIME_FACTOR, wait_for

SERVICE_TYPE = "_http._tcp.local."


def find_server(code, timeout=30):
    found = {}
    zc = Zeroconf(ip_version=IPVersion.V4Only)

    class Listener:
        def add_service(self, zeroconf, kind, name):
            info = zeroconf.get_service_info(kind, name, timeout=int(5000 * TIME_FACTOR))
            if info and info.properties.get(b"serverCodeNoised") == code.encode():
                found["info"] = info
                found["name"] = name

        def update_service(self, *args):
            pass

        def remove_service(self, *args):
            pass

    ServiceBrowser(zc, SERVICE_TYPE, Listener())
    try:
        wait_for("an announcement with the server code", lambda: "info" in found, timeout)
    finally:
        zc.close()
    return found


async def talk(address, port):
    async with websockets.connect(f"ws://{address}:{port}/room", max_size=None, open_timeout=10 * TIME_FACTOR) as ws:
        await ws.send(json.dumps({"action": "createRoom", "success": True, "message": "", "token": "",
                                  "data": {"room_name": "Sofa"}}))
        while True:
            text = await asyncio.wait_for(ws.recv(), 30 * TIME_FACTOR)
            message = json.loads(text)
            if message.get("type") == "ping":
                continue
            break
        room = message["data"]
        await ws.send(json.dumps({"action": "controlVideoFile",
                                  "data": {"action": "play", "file": room["video_files"][0]}}))
        await asyncio.sleep(0.3)
        return text, message


def main():
    code, file_name, expected_hex, range_start, *names = sys.argv[1:]
    found = find_server(code)
    info = found["info"]
    address = info.properties[b"addresses"].decode()
    text, message = asyncio.run(talk(address, info.port))
    room = message["data"]
    if message["action"] != "createRoom" or message["success"] is not True:
        sys.exit(f"unexpected envelope {text}")
    # The server lists the folder in the file system's order.
    got_names = sorted(entry["path"].rsplit("/", 1)[-1] for entry in room["video_files"])
    if got_names != sorted(names):
        sys.exit(f"files {got_names} != {names}")
    expected = bytes.fromhex(expected_hex)
    start = int(range_start)
    request = urllib.request.Request(room["link_to_videos"] + file_name,
                                     headers={"Range": f"bytes={start}-{start + len(expected) - 1}"})

    def fetched():
        """The answer, or nothing while the proxy is refused: the link is published as it starts."""
        try:
            with urllib.request.urlopen(request, timeout=10 * TIME_FACTOR) as response:
                return response.status, response.read()
        except urllib.error.URLError as error:
            if not isinstance(error.reason, ConnectionRefusedError):
                raise
            return None

    status, body = wait_for("the video link to accept connections", fetched, timeout=3)
    if status != 206 or body != expected:
        sys.exit(f"range fetch gave {status} {body!r}")
    print(json.dumps({"name": found["name"], "address": address, "port": info.port,
                      "link": room["link_to_videos"], "room_name": room["room_name"],
                      "files": got_names, "range_status": status}), flush=True)


if __name__ == "__main__":
    main()
