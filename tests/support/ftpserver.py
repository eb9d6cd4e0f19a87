#!/usr/bin/python3
"""A real FTP server for the tests: pyftpdlib on 127.0.0.1, a free port.

Prints the port on stdout once it listens, then serves until it is killed.
"""
import argparse
import logging
import os
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import ActiveDTP, FTPHandler
from pyftpdlib.servers import FTPServer

FULL_PERMISSIONS = "elradfmwMT"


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


class PassiveOnlyHandler(FTPHandler):
    """Refuses active data connections, as servers behind a firewall do."""

    def ftp_PORT(self, line):
        self.respond("502 Active mode (PORT) is disabled on this server.")

    def ftp_EPRT(self, line):
        self.respond("502 Active mode (EPRT) is disabled on this server.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--passive-only", action="store_true")
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--no-mlst", action="store_true",
                        help="offer neither MLST nor MLSD, so clients use LIST")
    parser.add_argument("--verbose", action="store_true")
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

    handler = type("TestHandler",
                   (PassiveOnlyHandler if args.passive_only else FTPHandler,), {})
    handler.authorizer = authorizer
    handler.active_dtp = HandOverActiveDTP
    handler.banner = "Skerrow test server ready."
    handler.encoding = "utf8"
    handler.masquerade_address = None
    handler.permit_foreign_addresses = False
    handler.timeout = 600
    # Refused log-ins are answered at once; the tests need no brute-force delay.
    handler.auth_failed_timeout = 0
    if args.no_mlst:
        handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items()
                              if k not in ("MLST", "MLSD")}

    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 64
    port = server.socket.getsockname()[1]
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
