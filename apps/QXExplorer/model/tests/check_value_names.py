#!/usr/bin/env python3
"""Checks the registry value names of the supported-service tables against Python's uuid module.

Each line of the file written by the C++ test holds a 16-bit class in hexadecimal and the name
the program reads: the class's full UUID on the Bluetooth base UUID, in braces and upper case.
"""
import sys
import uuid

BASE = uuid.UUID("00000000-0000-1000-8000-00805F9B34FB")


def main():
    failed = 0
    with open(sys.argv[1], encoding="ascii") as f:
        lines = f.read().splitlines()
    for line in lines:
        cls, name = line.split()
        expected = "{%s}" % str(uuid.UUID(int=BASE.int | (int(cls, 16) << 96))).upper()
        if name != expected:
            print("%s: %s, expected %s" % (cls, name, expected))
            failed += 1
    print("%d names checked" % len(lines))
    return 1 if failed or not lines else 0


if __name__ == "__main__":
    sys.exit(main())
