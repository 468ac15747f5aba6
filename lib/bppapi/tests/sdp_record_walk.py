#!/usr/bin/env python3
"""sdp_record_walk.py FIXTURE...: reads each attribute value of the service-record fixtures as
SDP data elements and checks that every element's length holds exactly what follows it, and
that a printer text (0x26) carries a count of its text with the zero. Exit 1 on any fault."""
import sys

SIZES = {0: 1, 1: 2, 2: 4, 3: 8, 4: 16}


def walk(data, at, end, faults, where):
    while at < end:
        descriptor = data[at]
        kind, size_index = descriptor >> 3, descriptor & 7
        at += 1
        if kind == 0:
            continue
        if size_index < 5:
            length = SIZES[size_index]
        else:
            width = {5: 1, 6: 2, 7: 4}[size_index]
            if at + width > end:
                faults.append("%s: a length cut short" % where)
                return end
            length = int.from_bytes(data[at:at + width], "big")
            at += width
        if at + length > end:
            faults.append("%s: an element of %d bytes passes its end" % (where, length))
            return end
        if kind in (6, 7):
            walk(data, at, at + length, faults, where)
        if descriptor == 0x26 and length >= 2:
            count = int.from_bytes(data[at:at + 2], "big")
            text = data[at + 2:at + length]
            if count != len(text) or not text.endswith(b"\0"):
                faults.append("%s: a text whose count is not its length" % where)
        at += length
    return at


def main(paths):
    faults = []
    for path in paths:
        for line in open(path):
            if not line.strip() or line.startswith("#"):
                continue
            words = line.split()
            value = bytes(int(word, 16) for word in words[1:])
            walk(value, 0, len(value), faults, "%s %s" % (path, words[0]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
