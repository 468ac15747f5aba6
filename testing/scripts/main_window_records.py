#!/usr/bin/env python3
"""main_window_records.py [--written] FOLDER PREFIX: reads every PREFIX*.bin in FOLDER, a
WM_COPYDATA payload that a plug-in sent the main window, with python's struct and nothing of
ours, and compares its text with PREFIX*.expected beside it. The payload's size names its record:
526 SendToDeviceRequest, 520 AddinRequest, 1712 MetadataPacket; any other size fails.
--written turns it round: the expected text is written as its record with struct and compared
with the payload byte for byte (MetadataPacket only; a text holds no '"')."""

import glob
import os
import re
import struct
import sys


def wide_field(data, offset, units):
    """UTF-16 text up to its first zero; 'tail' is False when anything but zeros follows"""
    raw = data[offset:offset + 2 * units]
    codes = struct.unpack("<%dH" % units, raw)
    end = codes.index(0) if 0 in codes else units
    text = raw[:2 * end].decode("utf-16-le")
    return text, all(c == 0 for c in codes[end:])


def address(data, offset):
    return ":".join("%02X" % b for b in reversed(data[offset:offset + 6]))


def send_to_device(data):
    path, clean = wide_field(data, 6, 260)
    line = 'SendToDeviceRequest address=%s path="%s"' % (address(data, 0), path)
    return line if clean else line + " tail=not-zero"


def addin_request(data):
    kind, = struct.unpack_from("<i", data, 0)
    window, = struct.unpack_from("<I", data, 516)
    body = data[4:516]
    if kind == 1:
        item_type, = struct.unpack_from("<i", body, 0)
        clean = all(b == 0 for b in body[4:])
        line = "AddinRequest kind=1 type=%d window=0x%X" % (item_type, window)
    else:
        end = body.index(0) if 0 in body else len(body)
        clean = all(b == 0 for b in body[end:])
        line = 'AddinRequest kind=%d entry="%s" window=0x%X' % (kind, body[:end].decode("latin-1"), window)
    return line if clean else line + " tail=not-zero"


NAMES = {0xB0008: "EVENT_MASK", 0xB0009: "PLAYER_MASK", 0xB000A: "ATTRIB_MASK", 0xB000B: "SET_MDA_PLAYER",
         0xB000D: "SET_MDA_MEDIA_INFO", 0xB000E: "SET_MDA_PLAY_STATUS", 0xB000F: "SET_MDA_PLAY_POS",
         0xB0012: "SET_MDA_TRACK"}


def metadata_packet(data):
    code, zero = struct.unpack_from("<II", data, 0)
    name = NAMES.get(code, "0x%X" % code)
    used = 9
    if code in (0xB0008, 0xB0009, 0xB000A, 0xB000E):
        line = "MetadataPacket %s %d" % (name, data[8])
    elif code == 0xB000B:
        line = "MetadataPacket %s %s" % (name, " ".join(str(b) for b in data[8:12]))
        used = 16
    elif code == 0xB000F:
        line = "MetadataPacket %s %d %d" % ((name,) + struct.unpack_from("<II", data, 8))
        used = 16
    elif code == 0xB0012:
        line = "MetadataPacket %s %d" % (name, struct.unpack_from("<I", data, 8)[0])
        used = 12
    elif code == 0xB000D:
        count = data[8]
        parts = []
        for i in range(min(count, 7)):
            attribute, = struct.unpack_from("<I", data, 16 + 24 * i)
            length, = struct.unpack_from("<H", data, 16 + 24 * i + 16)
            slot = data[184 + 128 * i:184 + 128 * (i + 1)]
            if length > 127 or any(slot[length:]):
                return "MetadataPacket %s entry %d: slot not as counted" % (name, i)
            parts.append('%d="%s"' % (attribute, slot[:length].decode("utf-8")))
        # the bytes the entries do not name must be zero
        for i in range(7):
            entry = data[16 + 24 * i:16 + 24 * (i + 1)]
            if any(entry[4:16]) or any(entry[18:]):
                return "MetadataPacket %s entry %d: stray bytes" % (name, i)
        line = "MetadataPacket %s %d %s" % (name, count, " ".join(parts))
        return line if zero == 0 and not any(data[9:16]) and not any(data[184 + 128 * 7:]) else line + " tail=not-zero"
    else:
        return line_unknown(code)
    return line if zero == 0 and not any(data[used:]) else line + " tail=not-zero"


CODES = {name: code for code, name in NAMES.items()}


def write_metadata_packet(line):
    """the 1712 bytes of a MetadataPacket line as metadata_packet reads it"""
    _, name, rest = line.split(" ", 2)
    data = bytearray(1712)
    struct.pack_into("<I", data, 0, CODES[name])
    if name in ("EVENT_MASK", "PLAYER_MASK", "ATTRIB_MASK", "SET_MDA_PLAY_STATUS"):
        struct.pack_into("<B", data, 8, int(rest))
    elif name == "SET_MDA_PLAYER":
        struct.pack_into("<4B", data, 8, *(int(b) for b in rest.split()))
    elif name == "SET_MDA_PLAY_POS":
        struct.pack_into("<II", data, 8, *(int(n) for n in rest.split()))
    elif name == "SET_MDA_TRACK":
        struct.pack_into("<I", data, 8, int(rest))
    else:
        count, texts = rest.split(" ", 1)
        struct.pack_into("<B", data, 8, int(count))
        for i, (attribute, text) in enumerate(re.findall(r'(\d+)="([^"]*)"', texts)):
            raw = text.encode("utf-8")
            # attribute, the text's address (never sent), its length
            struct.pack_into("<I12xH6x", data, 16 + 24 * i, int(attribute), len(raw))
            struct.pack_into("%ds" % len(raw), data, 184 + 128 * i, raw)
    return bytes(data)


WRITERS = {"MetadataPacket": write_metadata_packet}


def compare_written(data, want):
    writer = WRITERS.get(want.split(" ", 1)[0])
    if not writer:
        return "no writer for: " + want
    written = writer(want)
    if written == data:
        return want
    if len(written) != len(data):
        return "written %d bytes, sent %d" % (len(written), len(data))
    first = next(i for i in range(len(data)) if data[i] != written[i])
    return "byte %d: written 0x%02X, sent 0x%02X" % (first, written[first], data[first])


def line_unknown(code):
    return "MetadataPacket unknown 0x%X" % code


READERS = {526: send_to_device, 520: addin_request, 1712: metadata_packet}


def main():
    written = sys.argv[1] == "--written"
    folder, prefix = sys.argv[1 + written], sys.argv[2 + written]
    files = sorted(glob.glob(os.path.join(folder, prefix + "*.bin")))
    failed = 0
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        with open(path[:-4] + ".expected", encoding="utf-8") as f:
            want = f.read().rstrip("\n")
        reader = READERS.get(len(data))
        if written:
            text = compare_written(data, want)
        else:
            text = reader(data) if reader else "unknown record of %d bytes" % len(data)
        if text != want:
            failed += 1
            print("%s:\n  %-8s %s\n  expected %s" % (os.path.basename(path), "written" if written else "read",
                                                   text, want))
    print("%d payloads read, %d differ" % (len(files), failed))
    sys.exit(1 if failed or not files else 0)


if __name__ == "__main__":
    main()
