#!/usr/bin/env python3
"""A plain OBEX client on 127.0.0.1 for the scripted tests and the bench: one session, each
request's packets sent as the server answers them, in packets of the size it asks for.

  obex_peer.py PORT get NAME FILE         Folder Browsing: GET NAME (after SETPATH to each
  obex_peer.py PORT put NAME FILE         folder of FOLDERS) into FILE, or PUT FILE as NAME;
      [--folder FOLDER]...                prints "<code hex> <seconds>" of the transfer
  obex_peer.py PORT connects COUNT        COUNT sessions of CONNECT and DISCONNECT, each on a
                                          connection of its own; prints the seconds they took
"""
import socket
import struct
import sys
import time

FOLDER_BROWSING = bytes.fromhex("F9EC7BC4953C11D2984E525400DC9E09")
FINAL = 0x80
OP_CONNECT, OP_DISCONNECT, OP_PUT, OP_GET, OP_SETPATH, OP_ABORT = 0x80, 0x81, 0x02, 0x03, 0x85, 0xFF
RSP_CONTINUE, RSP_SUCCESS = 0x10, 0x20
HI_NAME, HI_TYPE, HI_LENGTH, HI_TARGET = 0x01, 0x42, 0xC3, 0x46
HI_BODY, HI_END_OF_BODY, HI_CONNECTION_ID = 0x48, 0x49, 0xCB
MAX_PACKET = 0xFFFF


def header(hid, value):
    """One header: a number for the four-byte kinds, bytes otherwise."""
    if hid & 0xC0 == 0xC0:
        return bytes([hid]) + struct.pack(">I", value)
    return bytes([hid]) + struct.pack(">H", len(value) + 3) + value


def name(text):
    return header(HI_NAME, text.encode("utf-16-be") + b"\0\0" if text else b"")


def text_type(text):
    return header(HI_TYPE, text.encode("ascii") + b"\0")


def headers_of(packet, at):
    """(id, value) of each header of a packet from offset at; numbers for the four-byte kinds."""
    found = []
    while at + 2 <= len(packet):
        hid = packet[at]
        kind = hid & 0xC0
        if kind == 0xC0:
            found.append((hid, struct.unpack(">I", packet[at + 1:at + 5])[0]))
            at += 5
        elif kind == 0x80:
            found.append((hid, packet[at + 1]))
            at += 2
        else:
            length = struct.unpack(">H", packet[at + 1:at + 3])[0]
            found.append((hid, packet[at + 3:at + length]))
            at += length
    return found


class Peer:
    def __init__(self, port, timeout=120):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.peer_max = 255
        self.connection_id = None

    def close(self):
        self.sock.close()

    def _recv_exactly(self, n):
        buffer = bytearray(n)
        view = memoryview(buffer)
        got = 0
        while got < n:
            more = self.sock.recv_into(view[got:])
            if not more:
                raise ConnectionError("the server closed the connection")
            got += more
        return buffer

    def exchange(self, code, body=b"", prefix=b""):
        """Sends one packet; the response's code (final bit off), prefix-less headers."""
        self.sock.sendall(bytes([code]) + struct.pack(">H", 3 + len(prefix) + len(body)) + prefix + body)
        head = self._recv_exactly(3)
        rest = self._recv_exactly(struct.unpack(">H", head[1:3])[0] - 3)
        skip = 4 if code == OP_CONNECT else 0
        if code == OP_CONNECT and len(rest) >= 4:
            self.peer_max = max(255, struct.unpack(">H", rest[2:4])[0])
        return head[0] & 0x7F, headers_of(rest, skip)

    def _id(self):
        return header(HI_CONNECTION_ID, self.connection_id) if self.connection_id is not None else b""

    def connect(self, target=None):
        code, found = self.exchange(OP_CONNECT, header(HI_TARGET, target) if target else b"",
                                    bytes([0x10, 0x00]) + struct.pack(">H", MAX_PACKET))
        for hid, value in found:
            if hid == HI_CONNECTION_ID:
                self.connection_id = value
        return code

    def disconnect(self):
        return self.exchange(OP_DISCONNECT, self._id())[0]

    def setpath(self, folder):
        return self.exchange(OP_SETPATH, self._id() + name(folder), b"\x02\x00")[0]

    def get(self, headers, sink):
        """GET with these headers; each body part goes to sink. The final code."""
        body = self._id() + headers
        while True:
            code, found = self.exchange(OP_GET | FINAL, body)
            for hid, value in found:
                if hid in (HI_BODY, HI_END_OF_BODY):
                    sink(value)
            if code != RSP_CONTINUE:
                return code
            body = b""

    def put(self, headers, source, packets=None):
        """PUT with these headers and the bytes read from source (a file), in packets as large
        as the server takes; with packets set, only that many are sent before the code of the
        last answer is returned. The final code, or the first one that is not Continue."""
        first = self._id() + headers
        room = self.peer_max - 3 - 3
        sent = 0
        while True:
            chunk = source.read(room - len(first))
            last = len(chunk) < room - len(first)
            body = first + header(HI_END_OF_BODY if last else HI_BODY, chunk)
            code, _ = self.exchange(OP_PUT | FINAL if last else OP_PUT, body)
            sent += 1
            if last or code != RSP_CONTINUE or sent == packets:
                return code
            first = b""


def transfer(port, verb, object_name, path, folders):
    peer = Peer(port)
    try:
        if peer.connect(FOLDER_BROWSING) != RSP_SUCCESS:
            return None, 0.0
        for folder in folders:
            if peer.setpath(folder) != RSP_SUCCESS:
                return None, 0.0
        start = time.monotonic()
        if verb == "get":
            with open(path, "wb") as out:
                code = peer.get(name(object_name), out.write)
        else:
            with open(path, "rb") as source:
                code = peer.put(name(object_name), source)
        seconds = time.monotonic() - start
        peer.disconnect()
        return code, seconds
    finally:
        peer.close()


def connects(port, count):
    start = time.monotonic()
    for _ in range(count):
        peer = Peer(port)
        try:
            if peer.connect(FOLDER_BROWSING) != RSP_SUCCESS or peer.disconnect() != RSP_SUCCESS:
                return None
        finally:
            peer.close()
    return time.monotonic() - start


def main(argv):
    port, verb = int(argv[1]), argv[2]
    if verb == "connects":
        seconds = connects(port, int(argv[3]))
        print("failed" if seconds is None else "%.2f" % seconds)
        return 0 if seconds is not None else 1
    folders = [argv[i + 1] for i in range(5, len(argv) - 1) if argv[i] == "--folder"]
    code, seconds = transfer(port, verb, argv[3], argv[4], folders)
    print("%s %.3f" % ("none" if code is None else hex(code), seconds))
    return 0 if code == RSP_SUCCESS else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
