#!/usr/bin/env python3
"""Reads the folder's file-transfer requests (WM_COPYDATA code of the shell request) with struct
alone. request_reader.py FOLDER PREFIX: every FOLDER/PREFIX*.bin must be one whole request: 2748
bytes, then the appended text when 2740 says so (2736 its byte length, even, the text ending at
its single terminator), else the names at 526 ending within their 1000 units. Where NAME.expected
lies beside NAME.bin (UTF-8) the description must match it.
request_reader.py --listings FOLDER PREFIX: every FOLDER/PREFIX*_0.bin is a listing the main
program sent (540-byte entries); one line per entry, as btfolder_link.exe prints them."""
import os
import struct
import sys

BASE = 2748


def units(raw):
    return [u for (u,) in struct.iter_unpack("<H", raw)]


def text_field(data, offset, count):
    values = units(data[offset:offset + 2 * count])
    if 0 not in values:
        raise ValueError("the text at %d is not terminated within %d units" % (offset, count))
    return "".join(chr(u) for u in values[:values.index(0)])


def describe(data):
    if len(data) < BASE:
        raise ValueError("%d bytes, fewer than a request's %d" % (len(data), BASE))
    operation, argument, length, appended = struct.unpack_from("<iiiI", data, 2728)
    if not 0 <= operation <= 7:
        raise ValueError("operation %d" % operation)
    path = text_field(data, 6, 260)
    if appended == 1:
        if length <= 0 or length % 2 or len(data) != BASE + length:
            raise ValueError("appended length %d with %d bytes" % (length, len(data)))
        values = units(data[2744:2744 + length])
        if values.index(0) != len(values) - 1:
            raise ValueError("the appended text ends before its length")
        text = "".join(chr(u) for u in values[:-1])
        if text_field(data, 526, 1000):
            raise ValueError("names both at 526 and appended")
    elif appended == 0:
        if len(data) != BASE:
            raise ValueError("%d bytes without appended text" % len(data))
        text = text_field(data, 526, 1000)
    else:
        raise ValueError("appended flag %d" % appended)
    return "op=%d arg=%d path=%s appended=%d units=%d text=%s" % (
        operation, argument, path, appended, len(text), text)


def describe_listing(data):
    """A listing (WM_COPYDATA code 0): whole 540-byte entries, one line each."""
    if len(data) % 540:
        raise ValueError("%d bytes are no whole entries" % len(data))
    lines = []
    for at in range(0, len(data), 540):
        attributes, = struct.unpack_from("<I", data, at)
        folder, _date, _time, size = struct.unpack_from("<IIII", data, at + 524)
        if folder not in (0, 1) or bool(attributes & 0x10) != bool(folder):
            raise ValueError("entry at %d: folder %d with attributes %#x" % (at, folder, attributes))
        lines.append('entry "%s" folder=%d size=%d' % (text_field(data, at + 4, 260), folder, size))
    return lines


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--listings":
        # request_reader.py --listings FOLDER PREFIX: every FOLDER/PREFIX*_0.bin as a listing
        folder, prefix = sys.argv[2], sys.argv[3]
        names = sorted(n for n in os.listdir(folder) if n.startswith(prefix) and n.endswith("_0.bin"))
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                try:
                    print("\n".join(describe_listing(f.read())))
                except ValueError as error:
                    print("%s: %s" % (name, error))
                    return 1
        return 0 if names else 1
    folder, prefix = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(folder) if n.startswith(prefix) and n.endswith(".bin"))
    if not names:
        print("no %s*.bin in %s" % (prefix, folder))
        return 1
    failed = 0
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        try:
            line = describe(data)
        except ValueError as error:
            print("%s: %s" % (name, error))
            failed += 1
            continue
        expected = os.path.join(folder, name[:-4] + ".expected")
        if os.path.exists(expected):
            with open(expected, encoding="utf-8") as f:
                want = f.read().strip()
            if line != want:
                print("%s: read %s, expected %s" % (name, line[:120], want[:120]))
                failed += 1
                continue
        print("%s: %s" % (name, line[:120]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
