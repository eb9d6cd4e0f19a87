#!/usr/bin/python3
"""A listing server for the listing benchmarks, on 127.0.0.1 and a free port.

It speaks enough FTP (RFC 959, EPSV and PASV of RFC 2428, MLSD of RFC 3659) for the
library, curl and lftp to log in and list, and serves folders made of their names:

  /n<COUNT>        COUNT files "file-0000123.dat" with Unix LIST lines or MLSD facts
  /endless-short   lines of a one-byte name, without end, until the client closes
  /endless-long    lines of a 4000-byte name, without end
  /                the folders n1000 and n200000, for a look at the running client

The user "mlsd" is offered MLST in FEAT (the library then lists with MLSD), any other
user only LIST. A folder's listing is made once and then sent from memory, so the
server costs little beside the client it serves. Prints the port once it listens.
"""
import socket
import sys
import threading

CACHE = {}
CACHE_LOCK = threading.Lock()
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def listing(count, mlsd):
    key = (count, mlsd)
    with CACHE_LOCK:
        if key not in CACHE:
            lines = []
            for i in range(count):
                name = "file-%07d.dat" % i
                size = (i * 37) % 5000000
                if mlsd:
                    lines.append("type=file;size=%d;modify=2024%02d%02d120000;perm=radfw; %s\r\n"
                                 % (size, 1 + i % 12, 1 + i % 28, name))
                else:
                    lines.append("-rw-r--r--    1 1000     1000     %9d %s %2d  2023 %s\r\n"
                                 % (size, MONTHS[i % 12], 1 + i % 28, name))
            CACHE[key] = "".join(lines).encode()
        return CACHE[key]


def root(mlsd):
    out = ""
    for name in ("n1000", "n200000"):
        if mlsd:
            out += "type=dir;modify=20240101120000;perm=el; %s\r\n" % name
        else:
            out += "drwxr-xr-x    2 1000     1000         4096 Jan  1  2024 %s\r\n" % name
    return out.encode()


def endless_block(kind, mlsd):
    name = "a" if kind == "short" else "n" * 4000
    if mlsd:
        line = "type=file;size=1; %s\r\n" % name
    else:
        line = "-rw-r--r-- 1 u g 1 Jan  1  2020 %s\r\n" % name
    return (line * max(1, 65536 // len(line))).encode()


class Session(threading.Thread):
    def __init__(self, sock):
        super().__init__(daemon=True)
        self.sock = sock
        self.file = sock.makefile("rb")
        self.user = ""
        self.cwd = "/"
        self.listener = None

    def reply(self, text):
        self.sock.sendall((text + "\r\n").encode())

    def run(self):
        try:
            self.serve()
        except OSError:
            pass
        finally:
            self.sock.close()

    def serve(self):
        self.reply("220 Listing server ready.")
        while True:
            raw = self.file.readline(10000)
            if not raw:
                return
            line = raw.decode("latin-1").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.user = arg
                self.reply("331 Password, please.")
            elif verb == "PASS":
                self.reply("230 Logged in.")
            elif verb == "SYST":
                self.reply("215 UNIX Type: L8")
            elif verb == "FEAT":
                if self.user == "mlsd":
                    self.sock.sendall(b"211-Features:\r\n MLST type*;size*;modify*;perm*;\r\n"
                                      b" EPSV\r\n211 End\r\n")
                else:
                    self.sock.sendall(b"211-Features:\r\n EPSV\r\n211 End\r\n")
            elif verb in ("TYPE", "MODE", "STRU", "NOOP", "OPTS"):
                self.reply("200 OK.")
            elif verb == "PWD":
                self.reply('257 "%s" is the current folder.' % self.cwd)
            elif verb == "CWD":
                self.cwd = arg if arg.startswith("/") else "/" + arg
                self.reply("250 OK.")
            elif verb in ("EPSV", "PASV"):
                self.passive(verb)
            elif verb in ("LIST", "MLSD", "NLST"):
                self.list(verb, arg)
            elif verb == "QUIT":
                self.reply("221 Bye.")
                return
            else:
                self.reply("502 Not here.")

    def passive(self, verb):
        if self.listener:
            self.listener.close()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        port = self.listener.getsockname()[1]
        if verb == "EPSV":
            self.reply("229 Entering Extended Passive Mode (|||%d|)." % port)
        else:
            self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port >> 8, port & 255))

    def list(self, verb, arg):
        if not self.listener:
            self.reply("425 Use EPSV or PASV first.")
            return
        args = [a for a in arg.split(" ") if a and not a.startswith("-")]
        folder = args[-1] if args else self.cwd
        folder = folder.rstrip("/").rsplit("/", 1)[-1]
        mlsd = verb == "MLSD"
        self.listener.settimeout(20)
        self.reply("150 Here comes the listing.")
        try:
            data, _ = self.listener.accept()
        except OSError:
            self.reply("425 No data connection.")
            return
        finally:
            self.listener.close()
            self.listener = None
        try:
            if folder.startswith("endless-"):
                block = endless_block(folder[len("endless-"):], mlsd)
                while True:
                    data.sendall(block)
            elif folder.startswith("n") and folder[1:].isdigit():
                data.sendall(listing(int(folder[1:]), mlsd))
            elif folder == "":
                data.sendall(root(mlsd))
        except OSError:
            data.close()
            self.reply("426 The listing was cut off.")
            return
        data.close()
        self.reply("226 Listing sent.")


def main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    # Listings asked for on the command line are made before the first client comes.
    for arg in sys.argv[1:]:
        listing(int(arg), False)
        listing(int(arg), True)
    print("ready", flush=True)
    while True:
        sock, _ = server.accept()
        Session(sock).start()


if __name__ == "__main__":
    main()
