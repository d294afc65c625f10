"""A flood of connections to the announced port while the server starts: as soon as the runner's
log names its port, 1,100 connections that never send a byte, held until the log shows that a
step of the start was refused for want of descriptors, then closed (run with /usr/bin/python3 in
the client namespace; started before the runner, so the flood is not late).

  start_flood.py ADDRESS RUNNER_LOG
"""
import re
import resource
import socket
import sys

from lumora_test import wait_for

address, log = sys.argv[1], sys.argv[2]


def runner_log():
    try:
        with open(log, encoding="utf-8", errors="replace") as text:
            return text.read()
    except FileNotFoundError:
        return ""


def announced_port():
    found = re.search(r"WebSocket server \S+ started on port (\d+)\.", runner_log())
    return found and int(found.group(1))


port = wait_for("the runner's port", announced_port, 30, every=0.005)
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
held = []
for _ in range(1100):
    connection = socket.socket()
    connection.setblocking(False)
    try:
        connection.connect((address, port))
    except BlockingIOError:
        pass
    held.append(connection)


def refused():
    text = runner_log()
    return "Cannot open a web port on " in text or "The video proxy cannot start" in text


wait_for("a step of the start refused for want of descriptors", refused, 30, every=0.05)
for connection in held:
    connection.close()
