#!/usr/bin/python3
"""A local FTP server to try Skerrow FTP with: pyftpdlib on 127.0.0.1, serving a
small demo tree that it creates. When the settings file holds no site, it adds one
that points at this server; a demo site from an earlier run is pointed at the port
in use now. Writes the port to --ready once it listens; stops on SIGTERM."""
import argparse
import os
import re
import signal
import socket
import sys
import warnings

with warnings.catch_warnings():
    # The module pyftpdlib (1.5.7) itself is built on; its deprecation is no news here.
    warnings.simplefilter("ignore", DeprecationWarning)
    import asynchat

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import ActiveDTP, FTPHandler
from pyftpdlib.servers import FTPServer

SITE_NAME = "Demo server"
USER = "demo"
PASSWORD = "demo"

DEMO_FILES = {
    "README.txt": "Welcome to the Skerrow FTP demo server.\n"
                  "Everything here lives in the build folder; upload and delete freely.\n",
    "pub/notes.txt": "Some notes to download.\n" * 40,
    "pub/docs/guide.txt": "A guide in a sub-folder.\n" * 200,
    "pub/docs/changes.txt": "1.00 - first release\n",
    "pictures/sunset.dat": "x" * 150000,
    "upload/.keep": "",
}


def push_reply(self, text):
    """Sends a reply line with the bytes of the names in it.

    pyftpdlib (1.5.7) encodes replies strictly: a reply that names a path that is not
    UTF-8 (MKD's 257) fails to encode after the folder was made, and the client is told
    501 instead.
    """
    asynchat.async_chat.push(self, text.encode("utf8", self.unicode_errors))


class HandOverActiveDTP(ActiveDTP):
    """Lets go of an active data connection once it is handed to the transfer.

    pyftpdlib (1.5.7) keeps the connector as the session's pending data connection
    after it has passed its socket on. The session's next PORT or EPRT, or its
    log-out, closes that connector again, and the close takes the descriptor number
    out of the IO loop: by then the number may belong to another session's control
    connection (the transfer engine's, say, while the client lists a folder), which
    is then never read again.
    """

    def handle_connect(self):
        super().handle_connect()
        # Still open here only when the socket went to the transfer.
        if not self._closed and self.cmd_channel._dtp_connector is self:
            self.cmd_channel._dtp_connector = None


def make_tree(root):
    for rel, text in DEMO_FILES.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write(text)


def read_lines(path):
    try:
        with open(path, newline="") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def sections(lines):
    """[(name, start, end)] of the INI lines, end exclusive."""
    out, name, start = [], None, 0
    for i, line in enumerate(lines):
        m = re.match(r"^\s*\[(.*)\]\s*$", line)
        if m:
            if name is not None:
                out.append((name, start, i))
            name, start = m.group(1), i
    if name is not None:
        out.append((name, start, len(lines)))
    return out


def value(lines, section, key):
    for name, start, end in sections(lines):
        if name.strip().lower() != section.lower():
            continue
        for line in lines[start + 1:end]:
            k, sep, v = line.partition("=")
            if sep and k.strip().lower() == key.lower():
                return v.strip().strip('"') if v.strip() not in ("", "Error") else None
    return None


def site_count(lines):
    names = value(lines, "Site List", "Names")
    if names is None or names == "0":
        return 0
    m = re.match(r"\s*(\d+)", names)
    return int(m.group(1)) if m else 0


def write_atomically(path, lines):
    temp = path + ".demo-tmp"
    with open(temp, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)


def demo_port_wanted(lines):
    """The port of the demo site of an earlier run, or None."""
    for i in range(site_count(lines)):
        if value(lines, "Item %d" % i, "Name") == SITE_NAME:
            url = value(lines, "Item %d" % i, "URL") or ""
            m = re.match(r"^127\.0\.0\.1:(\d+)$", url)
            if m:
                return int(m.group(1)), i
    return None, None


def record_site(settings, port):
    lines = read_lines(settings)
    url = "127.0.0.1:%d" % port
    if site_count(lines) == 0:
        keep = []
        for name, start, end in sections(lines):
            n = name.strip().lower()
            if n == "site list" or re.match(r"^item\s+\d+$", n):
                continue
            keep.extend(lines[start:end])
        # The password is in the clear only until the client first saves the file:
        # it stores every password protected.
        keep += ["[Site List]", "Names= 1", "index= 0",
                 "[Item 0]", "Name=" + SITE_NAME, "URL=" + url, "UserID=" + USER,
                 "Password=" + PASSWORD, "RemotePath=none"]
        write_atomically(settings, keep)
        return
    _, row = demo_port_wanted(lines)
    if row is None:
        return
    out, inside = [], False
    for line in lines:
        m = re.match(r"^\s*\[(.*)\]\s*$", line)
        if m:
            inside = m.group(1).strip().lower() == ("item %d" % row)
        elif inside and line.partition("=")[0].strip().lower() == "url":
            line = "URL=" + url
        out.append(line)
    write_atomically(settings, out)


def listen_socket(preferred):
    for port in ([preferred] if preferred else []) + [2121, 0]:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            s.close()
            continue
        s.listen(5)
        return s
    sys.exit("demo-server: no free port on 127.0.0.1")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--settings", required=True)
    ap.add_argument("--ready", required=True)
    args = ap.parse_args()

    make_tree(args.root)
    os.makedirs(os.path.dirname(args.settings), exist_ok=True)
    preferred, _ = demo_port_wanted(read_lines(args.settings))
    sock = listen_socket(preferred)
    port = sock.getsockname()[1]
    record_site(args.settings, port)

    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, args.root, perm="elradfmwMT")
    authorizer.add_anonymous(args.root)
    handler = type("DemoHandler", (FTPHandler,), {"push": push_reply})
    handler.authorizer = authorizer
    # Names are bytes: one that is not UTF-8 is listed and taken back unchanged.
    handler.unicode_errors = "surrogateescape"
    handler.active_dtp = HandOverActiveDTP
    handler.banner = "Skerrow FTP demo server ready."
    handler.passive_ports = None
    server = FTPServer(sock, handler)
    # Stop by leaving the loop: closing the sockets from inside the signal handler
    # pulls them from under the poll that is running and ends in EBADF, and an
    # exception raised from the handler can land in a session's own clean-up, which
    # swallows it (the server then never stopped). The handler only marks the stop;
    # the loop polls in short turns and closes everything once it sees the mark.
    stopping = []
    def stop(*_):
        stopping.append(True)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    with open(args.ready, "w") as f:
        f.write("%d\n" % port)
    while not stopping:
        server.ioloop.loop(0.2, blocking=False)
    server.close_all()


if __name__ == "__main__":
    main()
