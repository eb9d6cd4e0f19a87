#!/usr/bin/python3
"""A real FTP server for the tests: pyftpdlib on 127.0.0.1, a free port.

Prints the port on stdout once it listens, then serves until it is killed.
"""
import argparse
import logging
import os
import shutil
import socket
import struct
import sys
import time
import warnings

with warnings.catch_warnings():
    # The module pyftpdlib (1.5.7) itself is built on; its deprecation is no news here.
    warnings.simplefilter("ignore", DeprecationWarning)
    import asynchat

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import ActiveDTP, FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

FULL_PERMISSIONS = "elradfmwMT"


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
    connection, which is then never read again (its next command waits for ever).
    """

    def handle_connect(self):
        super().handle_connect()
        # Still open here only when the socket went to the transfer.
        if not self._closed and self.cmd_channel._dtp_connector is self:
            self.cmd_channel._dtp_connector = None


class NeverConnectingDTP(HandOverActiveDTP):
    """Connects back as asked, to a port whose accept queue is full: the kernel drops
    the connection's SYNs, as a firewall on the client's side drops them, so the connect
    neither succeeds nor fails and the reply to PORT or EPRT waits."""

    hole = None

    @classmethod
    def address(cls):
        if cls.hole is None:
            import socket
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(0)
            filler = socket.create_connection(listener.getsockname())
            cls.hole = (listener, filler)
        return cls.hole[0].getsockname()

    def __init__(self, ip, port, cmd_channel):
        host, port = NeverConnectingDTP.address()
        super().__init__(host, port, cmd_channel)


class PassiveOnlyHandler(FTPHandler):
    """Refuses active data connections, as servers behind a firewall do."""

    def ftp_PORT(self, line):
        self.respond("502 Active mode (PORT) is disabled on this server.")

    def ftp_EPRT(self, line):
        self.respond("502 Active mode (EPRT) is disabled on this server.")


class DroppingProducer:
    """Sends `limit` bytes of a file from where it stands, then drops the whole session
    (drop) or ends the data as if the file ended there (a server that cuts files short)."""

    buffer_size = 65536

    def __init__(self, handler, fd, limit, drop=True):
        self.handler = handler
        self.file = fd
        self.left = limit
        self.drop = drop

    def more(self):
        if self.left <= 0:
            if self.drop:
                # Control and data connection go at once, as with a server that dies.
                self.handler.close()
            return b""
        data = self.file.read(min(self.buffer_size, self.left))
        self.left -= len(data)
        if not data and self.drop:
            self.handler.close()
        return data


def with_site_copy(base):
    """A handler that copies files on the server: SITE CPFR path, then SITE CPTO path."""

    class SiteCopyHandler(base):
        proto_cmds = dict(base.proto_cmds)
        proto_cmds["SITE CPFR"] = dict(perm=None, auth=True, arg=True,
                                       help="Syntax: SITE CPFR <SP> path (copy from).")
        proto_cmds["SITE CPTO"] = dict(perm=None, auth=True, arg=True,
                                       help="Syntax: SITE CPTO <SP> path (copy to).")

        def ftp_SITE_CPFR(self, path):
            source = self.fs.ftp2fs(path)
            if not self.fs.validpath(source) or not self.fs.isfile(source):
                self.respond("550 %s: No such file." % path)
                return
            self._copy_from = source
            self.respond("350 File or directory exists, ready for destination name")

        def ftp_SITE_CPTO(self, path):
            source = getattr(self, "_copy_from", None)
            self._copy_from = None
            target = self.fs.ftp2fs(path)
            if source is None:
                self.respond("503 Bad sequence of commands.")
                return
            if not self.fs.validpath(target):
                self.respond("550 %s: Permission denied." % path)
                return
            try:
                shutil.copyfile(source, target)
            except OSError as err:
                self.respond("550 %s: %s." % (path, err.strerror))
                return
            self.respond("250 Copy successful")

    return SiteCopyHandler


def with_drop(base, name, limit, drop=True):
    """A handler that drops the session in the middle of each RETR of `name`, `limit`
    bytes after where it began (a REST is honoured), or with drop False ends the data
    there with a 226 and goes on."""

    class DroppingHandler(base):
        def ftp_RETR(self, file):
            if os.path.basename(file) != name:
                return base.ftp_RETR(self, file)
            rest = self._restart_position
            self._restart_position = 0
            try:
                fd = self.run_as_current_user(self.fs.open, file, "rb")
                fd.seek(rest)
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            # Without the file, so that sendfile() cannot bypass the producer.
            self.push_dtp_data(DroppingProducer(self, fd, limit, drop), isproducer=True,
                               file=None, cmd="RETR")
            return file

    return DroppingHandler


def with_stor_drop(base, name, limit):
    """A handler that drops the session once `limit` bytes of a STOR have arrived, for a
    file whose name begins with `name`: what arrived stays in the file, as on a server
    whose client went away."""

    class DroppingDTP(base.dtp_handler):
        def handle_read(self):
            base.dtp_handler.handle_read(self)
            target = getattr(self.file_obj, "name", "")
            if (self.receive and isinstance(target, str)
                    and os.path.basename(target).startswith(name)
                    and self.tot_bytes_received >= limit):
                self.file_obj.flush()
                self.cmd_channel.close()

        # The base class calls its own handle_read by this name.
        handle_read_event = handle_read

    class StorDroppingHandler(base):
        dtp_handler = DroppingDTP

    return StorDroppingHandler


def with_renames(base, how):
    """A handler that refuses renames: all of them ("none"), or those onto a file that
    exists ("not-over")."""

    class RenamesHandler(base):
        def ftp_RNFR(self, path):
            if how == "none":
                self.respond("502 Command not implemented.")
                return None
            return base.ftp_RNFR(self, path)

        def ftp_RNTO(self, path):
            if how == "not-over" and self.fs.lexists(path):
                self._rnfr = None
                self.respond("550 File exists.")
                return None
            return base.ftp_RNTO(self, path)

    return RenamesHandler


def with_connection_log(base, path):
    """A handler that writes one line per control connection: admitted or refused.

    While the file path + ".hold" holds a number N, every RETR and STOR waits (10 s at
    most) until the log holds N admitted connections: a client that opens the
    connections it means to open has them all before its first file can finish, however
    slowly the machine runs its log-ins.
    """

    def note(word):
        with open(path, "a") as log:
            log.write(word + "\n")

    def holding():
        try:
            with open(path + ".hold") as f:
                wanted = int(f.read().strip() or 0)
        except (OSError, ValueError):
            return False
        try:
            with open(path) as log:
                admitted = sum(1 for line in log if line.strip() == "admitted")
        except OSError:
            admitted = 0
        return admitted < wanted

    class LoggingHandler(base):
        def on_connect(self):
            note("admitted")
            return base.on_connect(self)

        def handle_max_cons_per_ip(self):
            note("refused")
            return base.handle_max_cons_per_ip(self)

        def held(self, command, file, deadline=None):
            if deadline is None:
                deadline = time.monotonic() + 10
            if self._closed:
                return None
            if holding() and time.monotonic() < deadline:
                self.ioloop.call_later(0.02, self.held, command, file, deadline)
                return None
            return getattr(base, command)(self, file)

        def ftp_RETR(self, file):
            return self.held("ftp_RETR", file)

        def ftp_STOR(self, file, mode="w"):
            if mode != "w":
                return base.ftp_STOR(self, file, mode)
            return self.held("ftp_STOR", file)

    return LoggingHandler


def with_tls_sessions(base, limit):
    """A TLS handler that offers TLS on its first `limit` control connections only.

    Later connections answer AUTH as a server without TLS does (or a machine in the middle
    that strips it) and take the log-in and the data in clear text.
    """
    count = [0]

    class DowngradingHandler(base):
        def on_connect(self):
            count[0] += 1
            self._offers_tls = count[0] <= limit
            if not self._offers_tls:
                self.tls_control_required = False
                self.tls_data_required = False
            return base.on_connect(self)

        def ftp_AUTH(self, line):
            if not self._offers_tls:
                self.respond("500 AUTH not understood.")
                return
            return base.ftp_AUTH(self, line)

    return DowngradingHandler


def with_refused_prot(base):
    """A TLS handler that will not protect the data connections."""

    class NoProtHandler(base):
        def ftp_PROT(self, line):
            self.respond("536 PROT P not supported.")

    return NoProtHandler


def with_command_log(base, path):
    """A handler that appends '<connection> <tls|clear> <line>' for every command."""
    count = [0]

    class CommandLogHandler(base):
        def on_connect(self):
            count[0] += 1
            self._connection_number = count[0]
            return base.on_connect(self)

        def pre_process_command(self, line, cmd, arg):
            secure = "tls" if getattr(self, "_ssl_established", False) else "clear"
            shown = "PASS ******" if cmd == "PASS" else line
            with open(path, "a") as log:
                log.write("%d %s %s\n" % (getattr(self, "_connection_number", 0), secure, shown))
            return base.pre_process_command(self, line, cmd, arg)

    return CommandLogHandler


def with_session_drops(base, sessions, how):
    """A handler whose first `sessions` control connections each end at the first command
    after their first finished transfer, as where the server's idle time-out ran out
    between two files: "421 Timeout." and a close, a close, or a reset."""

    left = {"sessions": sessions}

    class SessionDroppingHandler(base):
        def on_connect(self):
            self._drop_armed = left["sessions"] > 0
            self._drop_due = False
            if self._drop_armed:
                left["sessions"] -= 1
            return base.on_connect(self)

        def pre_process_command(self, line, cmd, arg):
            if not self._drop_due:
                return base.pre_process_command(self, line, cmd, arg)
            self._drop_due = False
            if how == "421":
                self.respond("421 Timeout.")
                self.close_when_done()
                return None
            if how == "reset":
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.close()
            return None

        def _transfer_done(self):
            if self._drop_armed:
                self._drop_armed = False
                self._drop_due = True

        def on_file_sent(self, file):
            base.on_file_sent(self, file)
            self._transfer_done()

        def on_file_received(self, file):
            base.on_file_received(self, file)
            self._transfer_done()

    return SessionDroppingHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--passive-only", action="store_true")
    parser.add_argument("--never-connects", action="store_true",
                        help="take PORT and EPRT, and never get through to the client")
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--no-mlst", action="store_true",
                        help="offer neither MLST nor MLSD, so clients use LIST")
    parser.add_argument("--no-mfmt", action="store_true",
                        help="offer no MFMT, so file dates cannot be set")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--site-copy", action="store_true",
                        help="offer SITE CPFR and SITE CPTO, server-side copies")
    parser.add_argument("--drop-retr", metavar="NAME:BYTES",
                        help="drop the session after BYTES bytes of the RETR of NAME")
    parser.add_argument("--drop-stor", metavar="NAME:BYTES",
                        help="drop the session after BYTES bytes of a STOR of a name "
                        "beginning with NAME")
    parser.add_argument("--renames", choices=("none", "not-over"),
                        help="refuse every rename, or those onto a file that exists")
    parser.add_argument("--max-cons-per-ip", type=int, default=0,
                        help="admit at most this many control connections from one address")
    parser.add_argument("--connection-log", metavar="FILE",
                        help="append 'admitted' or 'refused' for every control connection")
    parser.add_argument("--cut-retr", metavar="NAME:BYTES",
                        help="end the data of each RETR of NAME after BYTES bytes, with 226")
    parser.add_argument("--drop-sessions", metavar="N:HOW",
                        help="end each of the first N sessions after its first transfer "
                             "(HOW: 421, close or reset)")
    parser.add_argument("--timeout", type=int, default=600,
                        help="idle time-out of a control connection in seconds")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                        help="explicit FTP over TLS, required for the log-in and the data")
    parser.add_argument("--tls-sessions", type=int, default=0,
                        help="with --tls: offer TLS on the first N control connections only")
    parser.add_argument("--refuse-prot", action="store_true",
                        help="with --tls: answer PROT P with 536")
    parser.add_argument("--command-log", metavar="FILE",
                        help="append '<connection> <tls|clear> <line>' for every command")
    args = parser.parse_args()

    logging.basicConfig(stream=sys.stderr,
                        level=logging.DEBUG if args.verbose else logging.ERROR)
    # Full rights for the anonymous account are wanted here; silence the warning.
    warnings.simplefilter("ignore")

    root = os.path.realpath(args.root)
    authorizer = DummyAuthorizer()
    if args.user:
        authorizer.add_user(args.user, args.password, root, perm=FULL_PERMISSIONS)
    if args.anonymous:
        authorizer.add_anonymous(root, perm=FULL_PERMISSIONS)

    base = PassiveOnlyHandler if args.passive_only else FTPHandler
    if args.tls:
        base = TLS_FTPHandler
    if args.site_copy:
        base = with_site_copy(base)
    if args.drop_retr:
        name, _, limit = args.drop_retr.rpartition(":")
        base = with_drop(base, name, int(limit))
    if args.drop_stor:
        name, _, limit = args.drop_stor.rpartition(":")
        base = with_stor_drop(base, name, int(limit))
    if args.renames:
        base = with_renames(base, args.renames)
    if args.cut_retr:
        name, _, limit = args.cut_retr.rpartition(":")
        base = with_drop(base, name, int(limit), drop=False)
    if args.drop_sessions:
        count, _, how = args.drop_sessions.partition(":")
        base = with_session_drops(base, int(count), how or "421")
    if args.connection_log:
        base = with_connection_log(base, args.connection_log)
    if args.tls and args.tls_sessions:
        base = with_tls_sessions(base, args.tls_sessions)
    if args.tls and args.refuse_prot:
        base = with_refused_prot(base)
    if args.command_log:
        base = with_command_log(base, args.command_log)
    handler = type("TestHandler", (base,), {"push": push_reply})
    handler.authorizer = authorizer
    if args.tls:
        handler.certfile, handler.keyfile = args.tls
        handler.tls_control_required = True
        handler.tls_data_required = True
    handler.active_dtp = NeverConnectingDTP if args.never_connects else HandOverActiveDTP
    handler.banner = "Skerrow test server ready."
    handler.encoding = "utf8"
    # Names are bytes: one that is not UTF-8 is listed and taken back unchanged.
    handler.unicode_errors = "surrogateescape"
    handler.masquerade_address = None
    handler.permit_foreign_addresses = False
    handler.timeout = args.timeout
    # Refused log-ins are answered at once; the tests need no brute-force delay.
    handler.auth_failed_timeout = 0
    if args.no_mlst:
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items()
                              if k not in ("MLST", "MLSD")}
    if args.no_mfmt:
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k != "MFMT"}

    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 64
    server.max_cons_per_ip = args.max_cons_per_ip
    port = server.socket.getsockname()[1]
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
