#!/usr/bin/env python3
"""make_icon.py OUTDIR: draws the plug-in's icon 109 (32 x 32, 32-bit with alpha): a play
triangle on a blue disc."""

import os
import struct
import sys


def main():
    size = 32
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = (x - 15.5) ** 2 + (y - 15.5) ** 2 <= 15 ** 2
            triangle = 11 <= x <= 23 and abs(y - 15.5) <= (23 - x) * 0.6
            if triangle:
                row.append((250, 250, 250, 255))
            elif inside:
                row.append((20, 90, 190, 255))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    bmp = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    for y in range(size - 1, -1, -1):
        for r, g, b, a in rows[y]:
            bmp += struct.pack("BBBB", b, g, r, a)
    for y in range(size - 1, -1, -1):
        row = bytearray(4)
        for x, (_, _, _, a) in enumerate(rows[y]):
            if a == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        bmp += bytes(row)
    icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(bmp), 22) + bmp
    os.makedirs(sys.argv[1], exist_ok=True)
    with open(os.path.join(sys.argv[1], "109.ico"), "wb") as f:
        f.write(icon)


if __name__ == "__main__":
    main()
