#!/usr/bin/env python3
"""make_snapshot.py OUT: writes a device snapshot as the main window sends it (WM_COPYDATA
dwData 1) with Python's struct module alone, independently of the C++ record header: four
remote devices and the local adapter (all-zero address) last, each followed by its services.
The folder's tests read it back; VLT_SHELL_SNAPSHOT feeds it to a running Explorer."""

import struct
import sys

DEVICE_SIZE = 1564
SERVICE_SIZE = 1688


def text(value, units):
    raw = value.encode("utf-16-le")[: 2 * units]
    return raw + b"\0" * (2 * units - len(raw))


def device(name, address, cod, connected, trusted, state, services):
    addr_text = ":".join("%02X" % b for b in reversed(address))
    record = (text("", 100) + text(name, 248) + text(name, 248) + text(addr_text, 50) + bytes(address) + b"\0\0" +
              struct.pack("<I", cod) + b"\0\0\0\0" + struct.pack("<BB", connected, trusted) + text("", 20) +
              text("", 101) + struct.pack("<I", state) + b"\0\0\0\0" + struct.pack("<I", len(services)))
    assert len(record) == DEVICE_SIZE
    out = record
    for cls, label, type_text, in_use, remote, enabled in services:
        s = (struct.pack("<H", cls) + text(label, 100) + text(type_text, 100) + text("", 100) + bytes(address) +
             struct.pack("<BB", in_use, 0) + text("", 100) + text(addr_text, 31) + struct.pack("<I", 0) +
             text("", 100) + text(remote, 100) + text("", 100) + struct.pack("<II", 0, 0) + text("", 100) +
             struct.pack("<B", enabled) + b"\0\0\0")
        assert len(s) == SERVICE_SIZE
        out += s
    return out


def main():
    devices = [
        device("Phone", [0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00], 0x5A020C, 1, 1, 4, [
            (0x1106, "OBEX File Transfer", "File Transfer", 0, "", 1),
            (0x1105, "OBEX Object Push", "Object Push", 0, "", 1),
            (0x111F, "Voice Gateway", "Handsfree Audio Gateway", 0, "", 1),
        ]),
        device("Headset", [0x01, 0x02, 0x03, 0x04, 0x05, 0x06], 0x240404, 0, 1, 1, [
            (0x1108, "Headset", "Headset", 0, "", 1),
            (0x110B, "Stereo Audio", "Audio Sink", 0, "", 1),
        ]),
        device("Printer", [0x20, 0x21, 0x22, 0x23, 0x24, 0x25], 0x040680, 0, 0, 6, [
            (0x1118, "Printing", "Direct Printing", 0, "", 1),
        ]),
        device("Laptop", [0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5], 0x10010C, 0, 0, 2, []),
        device("My Computer", [0, 0, 0, 0, 0, 0], 0x10010C, 0, 0, 1, [
            (0x1105, "Object Push", "Object Push", 1, "Phone", 1),
            (0x1106, "File Transfer", "File Transfer", 0, "", 0),
        ]),
    ]
    with open(sys.argv[1], "wb") as f:
        f.write(b"".join(devices))


if __name__ == "__main__":
    main()
