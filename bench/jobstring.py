#!/usr/bin/python3
"""Prints the job string of a transfer job as the client builds it, for the benchmarks.

   jobstring.py CONFIG HOST USER PASSWORD DIRECTION SOURCE DEST TOTAL NAME...

The password is sealed with the user's key in CONFIG/SkerrowFTP/key (made when missing):
the nonce, then the secretbox, in upper-case hexadecimal. Confirm transfer and confirm
overwrite are 0, so the engine starts at once and closes by itself.
"""
import ctypes
import ctypes.util
import os
import sys

config, host, user, password, direction, source, dest, total = sys.argv[1:9]
names = sys.argv[9:]
sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
assert sodium.sodium_init() >= 0
folder = os.path.join(config, "SkerrowFTP")
os.makedirs(folder, mode=0o700, exist_ok=True)
keyfile = os.path.join(folder, "key")
if not os.path.exists(keyfile):
    fd = os.open(keyfile, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(fd, os.urandom(32))
    os.close(fd)
key = open(keyfile, "rb").read()
nonce = os.urandom(24)
plain = password.encode()
box = ctypes.create_string_buffer(16 + len(plain))
assert sodium.crypto_secretbox_easy(box, plain, ctypes.c_ulonglong(len(plain)), nonce, key) == 0
sealed = (nonce + box.raw).hex().upper()
print("*".join(["SkerrowFTP", host, user, sealed, " " + total, " 0", direction, " 0", " 0",
                source, dest] + names))
