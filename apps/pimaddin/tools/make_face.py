#!/usr/bin/env python3
"""make_face.py OUTDIR: draws bitmap 202, the face of "Push Business Card" (16 x 16, 24-bit):
a business card with a head and lines, on the light grey Office maps to its button colour."""

import os
import struct
import sys


def main():
    size = 16
    grey, card, edge, head, line = (192, 192, 192), (255, 250, 225), (90, 70, 30), (40, 110, 200), (120, 120, 120)
    rows = [[grey] * size for _ in range(size)]
    for y in range(3, 13):
        for x in range(1, 15):
            rows[y][x] = edge if y in (3, 12) or x in (1, 14) else card
    for y in range(5, 10):
        for x in range(3, 7):
            if (x - 4.5) ** 2 + (y - 6.5) ** 2 <= 3.5:
                rows[y][x] = head
    for y in (6, 8, 10):
        for x in range(8, 13):
            rows[y][x] = line
    stride = (size * 3 + 3) // 4 * 4
    body = b""
    for y in range(size - 1, -1, -1):
        row = b"".join(bytes([b, g, r]) for r, g, b in rows[y])
        body += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    data = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54) + info + body
    os.makedirs(sys.argv[1], exist_ok=True)
    with open(os.path.join(sys.argv[1], "202.bmp"), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
