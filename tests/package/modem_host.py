#!/usr/bin/env python3
"""A modem on loopback for the package tests and scripts/headless.sh.

Listens on 127.0.0.1 on a port the system picks, prints the port on a line of its own, then
serves one connection: a greeting, "READY", and for each line received "OK" to AT and "ERROR" to
anything else, until the utility closes the session. Ends on its own after 30 s without one.
"""

import socket
import sys

server = socket.create_server(("127.0.0.1", 0))
server.settimeout(30)
print(server.getsockname()[1], flush=True)
try:
    connection, _ = server.accept()
except socket.timeout:
    sys.exit("modem_host: no connection within 30 s")
with connection:
    connection.settimeout(30)
    connection.sendall(b"READY\r\n")
    pending = b""
    while True:
        data = connection.recv(4096)
        if not data:
            break
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            connection.sendall(b"OK\r\n" if line.strip() == b"AT" else b"ERROR\r\n")
