#!/usr/bin/env python3
"""What a link between two hosts (or namespaces) carries, measured with plain kernel TCP and
the system's default buffers, so a benchmark can say whether its figures are the link's or
the tools': the round trip as TCP connects see it, and the throughput of one connection
each way.

  linkprobe.py serve HOST PORTFILE   listens on HOST (a free port, written to PORTFILE)
  linkprobe.py probe HOST PORT MB    prints "ROUNDTRIP_MS UP_MB_S DOWN_MB_S" (MB = 10^6 B)

Every wait is bounded; the server ends after the probe's last request, or after
two minutes.
"""
import os
import socket
import sys
import time

CHUNK = 1 << 20
TIMEOUT = 30


def serve(host, portfile):
    listener = socket.socket()
    listener.bind((host, 0))
    listener.listen(8)
    listener.settimeout(120)
    with open(portfile + ".tmp", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(portfile + ".tmp", portfile)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return
        with conn:
            conn.settimeout(TIMEOUT)
            head = b""
            while not head.endswith(b"\n") and len(head) < 32:
                b = conn.recv(1)
                if not b:
                    break
                head += b
            if not head or head.startswith(b"r"):
                continue
            if head.startswith(b"q"):
                return
            if head.startswith(b"u"):  # the client sends until it shuts its side
                while conn.recv(CHUNK):
                    pass
                conn.sendall(b"ok")
            elif head.startswith(b"d"):  # "d MB": the server sends MB MiB
                buf = b"\0" * CHUNK
                for _ in range(int(head.split()[1])):
                    conn.sendall(buf)


def probe(host, port, megabytes):
    rtts = []
    for _ in range(7):
        t = time.monotonic()
        s = socket.create_connection((host, port), timeout=TIMEOUT)
        rtts.append((time.monotonic() - t) * 1000)
        s.sendall(b"r\n")
        s.close()
        time.sleep(0.02)
    rtts.sort()

    s = socket.create_connection((host, port), timeout=TIMEOUT)
    s.sendall(b"u\n")
    buf = b"\0" * CHUNK
    t = time.monotonic()
    for _ in range(megabytes):
        s.sendall(buf)
    s.shutdown(socket.SHUT_WR)
    s.recv(2)
    up = megabytes * CHUNK / (time.monotonic() - t) / 1e6
    s.close()

    s = socket.create_connection((host, port), timeout=TIMEOUT)
    s.sendall(b"d %d\n" % megabytes)
    t = time.monotonic()
    got = 0
    while True:
        b = s.recv(CHUNK)
        if not b:
            break
        got += len(b)
    down = got / (time.monotonic() - t) / 1e6
    s.close()
    if got != megabytes * CHUNK:
        sys.exit("linkprobe: %d of %d bytes came back" % (got, megabytes * CHUNK))

    s = socket.create_connection((host, port), timeout=TIMEOUT)
    s.sendall(b"q\n")
    s.close()
    print("%.1f %.1f %.1f" % (rtts[len(rtts) // 2], up, down))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "probe":
        probe(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)
