#!/usr/bin/env python3
"""raw_obex_client.py PORT: malformed packets and early requests against an OBEX File
Transfer server on 127.0.0.1:PORT, each on a connection of its own, then a normal listing.
Each case must end in an error response or a closed connection; the listing must work after
them. Exit status 0 when all hold."""
import os
import socket
import struct
import sys

# the scripted tests' OBEX client: its header encoding and reading
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testing", "scripts"))
import obex_peer as obex  # noqa: E402

PORT = int(sys.argv[1])
header_bytes = obex.header
name = obex.name


def packet(code, body=b"", prefix=b""):
    return bytes([code]) + struct.pack(">H", 3 + len(prefix) + len(body)) + prefix + body


CONNECT = packet(0x80, header_bytes(0x46, obex.FOLDER_BROWSING), b"\x10\x00\x20\x00")


def recv_exactly(s, n):
    data = b""
    while len(data) < n:
        more = s.recv(n - len(data))
        if not more:
            return None
        data += more
    return data


def recv_packet(s):
    """One whole response packet, or None when the connection closed."""
    head = recv_exactly(s, 3)
    if head is None:
        return None
    rest = recv_exactly(s, struct.unpack(">H", head[1:3])[0] - 3)
    return None if rest is None else head + rest


def exchange(chunks, wait=10.0):
    """Sends each chunk and reads its response; the first error response's code, else the
    last response's, or None when the server closed the connection."""
    s = socket.create_connection(("127.0.0.1", PORT), timeout=wait)
    try:
        code = None
        for chunk in chunks:
            s.sendall(chunk)
            reply = recv_packet(s)
            if not reply:
                return None
            code = reply[0] & 0x7F
            if code >= 0x40:
                return code
        return code
    except (ConnectionError, socket.timeout):
        return None
    finally:
        s.close()


CASES = [
    ("PUT before CONNECT", [packet(0x82, name("early.txt") + header_bytes(0x49, b"x"))]),
    ("GET before CONNECT", [packet(0x83, name("hello.txt"))]),
    ("CONNECT without target", [packet(0x80, b"", b"\x10\x00\x20\x00")]),
    ("unknown Connection Id", [CONNECT, packet(0x82, b"\xcb\x00\x00\x30\x39" + name("x.txt") + header_bytes(0x49, b"x"))]),
    ("header longer than its packet", [CONNECT, bytes([0x83, 0x00, 0x08, 0x01, 0x00, 0x40, 0x00, 0x41])]),
    ("length below the minimum", [CONNECT, bytes([0x83, 0x00, 0x01])]),
    ("odd unicode name", [CONNECT, packet(0x82, header_bytes(0x01, b"abc") + header_bytes(0x49, b"x"))]),
    ("name with a NUL inside", [CONNECT, packet(0x82, header_bytes(0x01, "a\0b".encode("utf-16-be") + b"\0\0")
                                                 + header_bytes(0x49, b"x"))]),
    ("unknown opcode", [CONNECT, packet(0x86)]),
    ("never-final request whose headers grow", [CONNECT] + [packet(0x02, header_bytes(0x47, b"h" * 60000))] * 4),
]

failures = 0
for label, chunks in CASES:
    code = exchange(chunks)
    ok = code is None or code >= 0x40
    print(("ok" if ok else "FAILED") + ": " + label + " -> " + ("closed" if code is None else hex(code)))
    failures += not ok

# the server still serves a normal listing
# the server takes the next client once it has seen the last one go: a busy machine may take a while
s = socket.create_connection(("127.0.0.1", PORT), timeout=60)
s.sendall(CONNECT)
recv_packet(s)
s.sendall(packet(0x83, header_bytes(0x42, b"x-obex/folder-listing\0")))
doc = b""
while True:
    reply = recv_packet(s)
    if not reply:
        break
    for hid, value in obex.headers_of(reply, 3):
        if hid in (obex.HI_BODY, obex.HI_END_OF_BODY):
            doc += value
    if reply[0] & 0x7F != 0x10:
        break
    s.sendall(packet(0x83))
s.close()
ok = b"<folder-listing" in doc
print(("ok" if ok else "FAILED") + ": a normal listing after them")
failures += not ok
sys.exit(1 if failures else 0)
