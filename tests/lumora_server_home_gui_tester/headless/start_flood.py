"""A flood of connections to the announced port while the server starts: 1,100 connections that
never send a byte, held until the runner's log shows that a step of its start was refused for
want of descriptors, then closed (run with /usr/bin/python3 in the client namespace).

  start_flood.py ADDRESS PORT RUNNER_LOG
"""
import resource
import socket
import sys

from lumora_test import wait_for

address, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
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
    with open(log, encoding="utf-8", errors="replace") as text:
        return "Cannot open a web port on " in text.read()


wait_for("a step of the start refused for want of descriptors", refused, 30, every=0.05)
for connection in held:
    connection.close()
