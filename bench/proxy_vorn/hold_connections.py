"""Opens COUNT keep-alive connections to 127.0.0.1:PORT, makes one GET of PATH on each and
holds them idle; prints "ready" once all answered, then waits until killed. With PATH "-" the
connections stay silent (no request at all) and "ready" follows the last connect.
   hold_connections.py PORT COUNT PATH"""
import resource
import socket
import sys
import time

port, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def read_response(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        body += conn.recv(65536)


connections = []
request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()
for _ in range(count):
    conn = socket.create_connection(("127.0.0.1", port))
    if path != "-":
        conn.sendall(request)
        read_response(conn)
    connections.append(conn)
print("ready", flush=True)
while True:
    time.sleep(60)
