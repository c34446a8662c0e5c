#!/usr/bin/env python3
"""A stand-in for the desktop chat client's presence socket.

Usage: presenceserver.py SOCKET_PATH [--hangup] [--reply SIZE]

Listens on the Unix socket SOCKET_PATH and reports on stdout, one line each, flushed:
  ready
  accept CONN MS
  frame CONN MS HEADER_HEX PAYLOAD_HEX      (every complete frame received, its 8-byte header and payload)
  replied CONN SIZE
  closed CONN MS
MS is the server's monotonic clock in milliseconds; CONN counts connections from 1.

--hangup      closes every connection as soon as it is accepted.
--reply SIZE  answers the first command frame (opcode 1) of each connection with one frame of SIZE payload
              bytes, whatever the size announces.

Ends by itself after 60 seconds.
"""

import os
import select
import socket
import struct
import sys
import time


def now_ms():
    return int(time.monotonic() * 1000)


def report(*fields):
    sys.stdout.write(" ".join(str(f) for f in fields) + "\n")
    sys.stdout.flush()


def main():
    path = sys.argv[1]
    hangup = "--hangup" in sys.argv
    reply = None
    if "--reply" in sys.argv:
        reply = int(sys.argv[sys.argv.index("--reply") + 1])

    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(8)
    report("ready")

    connections = {}  # socket -> [number, buffer, replied]
    count = 0
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        readable, _, _ = select.select([listener] + list(connections), [], [], 0.2)
        for sock in readable:
            if sock is listener:
                conn, _ = listener.accept()
                count += 1
                report("accept", count, now_ms())
                if hangup:
                    conn.close()
                    report("closed", count, now_ms())
                else:
                    connections[conn] = [count, b"", False]
                continue
            state = connections[sock]
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                report("closed", state[0], now_ms())
                sock.close()
                del connections[sock]
                continue
            state[1] += data
            while len(state[1]) >= 8:
                opcode, length = struct.unpack("<II", state[1][:8])
                if len(state[1]) < 8 + length:
                    break
                header, payload = state[1][:8], state[1][8 : 8 + length]
                state[1] = state[1][8 + length :]
                report("frame", state[0], now_ms(), header.hex(), payload.hex() or "-")
                if opcode == 1 and reply is not None and not state[2]:
                    state[2] = True
                    sock.sendall(struct.pack("<II", 1, reply) + b"x" * reply)
                    report("replied", state[0], reply)
    listener.close()
    os.unlink(path)


if __name__ == "__main__":
    main()
