#!/usr/bin/env python3
"""main_window_records.py FOLDER PREFIX: reads every PREFIX*.bin in FOLDER, a WM_COPYDATA
payload that a plug-in sent the main window, with python's struct and nothing of ours, and
compares its text with PREFIX*.expected beside it. The payload's size names its record:
526 SendToDeviceRequest, 520 AddinRequest, 1712 MetadataPacket; any other size fails."""

import glob
import os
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


def line_unknown(code):
    return "MetadataPacket unknown 0x%X" % code


READERS = {526: send_to_device, 520: addin_request, 1712: metadata_packet}


def main():
    folder, prefix = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(folder, prefix + "*.bin")))
    failed = 0
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        reader = READERS.get(len(data))
        text = reader(data) if reader else "unknown record of %d bytes" % len(data)
        with open(path[:-4] + ".expected", encoding="utf-8") as f:
            want = f.read().rstrip("\n")
        if text != want:
            failed += 1
            print("%s:\n  read     %s\n  expected %s" % (os.path.basename(path), text, want))
    print("%d payloads read, %d differ" % (len(files), failed))
    sys.exit(1 if failed or not files else 0)


if __name__ == "__main__":
    main()
