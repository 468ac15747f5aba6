#!/usr/bin/env python3
"""Reads the main window's device snapshots (WM_COPYDATA dwData 1) with struct alone.
snapshot_reader.py FOLDER [PREFIX]: every FOLDER/PREFIX*.bin must hold whole records, a device
record (1564 bytes) followed by as many service records (1688 bytes) as it counts, with zero
padding; where NAME.expected lies beside NAME.bin the description must match it too.
snapshot_reader.py --describe FILE: prints the description of one snapshot (a device line, then
a line for each of its services with its status text and first connection text)."""
import os
import struct
import sys

DEVICE = 1564
SERVICE = 1688


def text(data, offset, units):
    raw = data[offset:offset + 2 * units]
    chars = []
    for (unit,) in struct.iter_unpack("<H", raw):
        if unit == 0:
            break
        chars.append(chr(unit))
    return "".join(chars)


def squeeze(name):
    # a run of one letter is shown as "X*N" so that long names stay readable
    if len(name) > 20 and len(set(name)) == 1:
        return "%s*%d" % (name[0], len(name))
    return name


def describe(data):
    lines = []
    at = 0
    while at < len(data):
        if len(data) - at < DEVICE:
            raise ValueError("a device record is cut at %d" % at)
        address = data[at + 1292:at + 1298]
        cod, = struct.unpack_from("<I", data, at + 1300)
        connected, trusted = struct.unpack_from("<BB", data, at + 1308)
        count, = struct.unpack_from("<I", data, at + 1560)
        if data[at + 1298:at + 1300] != b"\0\0" or data[at + 1557:at + 1560] != b"\0\0\0":
            raise ValueError("padding of the device record at %d is not zero" % at)
        address_text = ":".join("%02X" % b for b in reversed(address))
        if address == b"\0" * 6:
            address_text = text(data, at + 1192, 50)
        lines.append("device %s name=%s connected=%d trusted=%d services=%d"
                     % (address_text, squeeze(text(data, at + 696, 248)), connected, trusted, count))
        at += DEVICE
        for _ in range(count):
            if len(data) - at < SERVICE:
                raise ValueError("a service record is cut at %d" % at)
            service_class, = struct.unpack_from("<H", data, at)
            in_use, = struct.unpack_from("<B", data, at + 608)
            if data[at + 1685:at + 1688] != b"\0\0\0":
                raise ValueError("padding of the service record at %d is not zero" % at)
            lines.append('service 0x%04X name=%s inuse=%d status="%s" connection="%s"'
                         % (service_class, text(data, at + 202, 100), in_use, text(data, at + 610, 100),
                            text(data, at + 1076, 100)))
            at += SERVICE
    return "".join(line + "\n" for line in lines)


def main(folder, prefix=""):
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".bin") and n.startswith(prefix))
    if not names:
        print("no snapshots in", folder)
        return 1
    failed = 0
    for name in names:
        with open(os.path.join(folder, name + ".bin"), "rb") as f:
            data = f.read()
        try:
            got = describe(data)
        except ValueError as e:
            got = "error: %s\n" % e
        expected_path = os.path.join(folder, name + ".expected")
        if os.path.exists(expected_path):
            with open(expected_path, encoding="utf-8") as f:
                expected = f.read()
        else:
            expected = got if not got.startswith("error") else "whole records\n"
        if got != expected:
            failed += 1
            print("%s: expected\n%sgot\n%s" % (name, expected, got))
        else:
            print("%s: %d bytes as expected" % (name, len(data)))
    return 1 if failed else 0


def describe_file(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        sys.stdout.write(describe(data))
    except ValueError as e:
        print("error: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "--describe":
        sys.exit(describe_file(sys.argv[2]))
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ""))
