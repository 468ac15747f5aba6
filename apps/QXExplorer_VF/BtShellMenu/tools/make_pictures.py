#!/usr/bin/env python3
"""make_pictures.py OUTDIR: draws the menu's pictures as .bmp files: 204 (14 x 14, 24-bit,
white around the Bluetooth rune), 206 phone, 207 other device (16 x 16, 8-bit with a palette)
and 208 computer (16 x 16, 24-bit), the devices on black, which the menu keys out."""

import os
import struct
import sys


def bmp(size, pixels, palette=None):
    """pixels: rows top first of (r, g, b); palette: list of (r, g, b) for an 8-bit file"""
    bits = 8 if palette else 24
    stride = ((size * bits // 8) + 3) // 4 * 4
    body = b""
    for y in range(size - 1, -1, -1):
        row = b""
        for colour in pixels[y]:
            row += bytes([palette.index(colour)]) if palette else bytes([colour[2], colour[1], colour[0]])
        body += row + b"\0" * (stride - len(row))
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in palette) if palette else b""
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, bits, 0, len(body), 2835, 2835,
                       len(palette) if palette else 0, 0)
    offset = 14 + len(info) + len(table)
    return struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset) + info + table + body


def canvas(size, background):
    return [[background] * size for _ in range(size)]


def fill(pixels, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            pixels[y][x] = colour


def line(pixels, x0, y0, x1, y1, colour):
    steps = max(abs(x1 - x0), abs(y1 - y0))
    for i in range(steps + 1):
        pixels[round(y0 + (y1 - y0) * i / steps)][round(x0 + (x1 - x0) * i / steps)] = colour


WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def send_to():
    p = canvas(14, WHITE)
    blue, rune = (0, 82, 164), (250, 250, 250)
    for y in range(14):
        for x in range(14):
            if ((x - 6.5) / 5.5) ** 2 + ((y - 6.5) / 6.8) ** 2 <= 1:
                p[y][x] = blue
    line(p, 7, 2, 7, 11, rune)
    line(p, 7, 2, 9, 4, rune)
    line(p, 9, 4, 5, 8, rune)
    line(p, 7, 11, 9, 9, rune)
    line(p, 9, 9, 5, 5, rune)
    return bmp(14, p)


PHONE_PALETTE = [BLACK, (60, 60, 70), (120, 200, 240), (230, 230, 230), (200, 60, 40)]


def phone():
    p = canvas(16, BLACK)
    fill(p, 4, 1, 11, 14, PHONE_PALETTE[1])
    fill(p, 5, 3, 10, 9, PHONE_PALETTE[2])
    for x in (5, 7, 9):
        fill(p, x, 11, x + 1, 12, PHONE_PALETTE[3])
    fill(p, 7, 2, 8, 2, PHONE_PALETTE[4])
    return bmp(16, p, PHONE_PALETTE)


OTHER_PALETTE = [BLACK, (40, 150, 70), (240, 240, 200), (20, 90, 40)]


def other():
    p = canvas(16, BLACK)
    for y in range(16):
        for x in range(16):
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if d <= 49:
                p[y][x] = OTHER_PALETTE[3] if d > 36 else OTHER_PALETTE[1]
    fill(p, 6, 4, 9, 11, OTHER_PALETTE[2])
    return bmp(16, p, OTHER_PALETTE)


def computer():
    p = canvas(16, BLACK)
    fill(p, 1, 2, 14, 11, (90, 90, 100))
    fill(p, 2, 3, 13, 10, (40, 110, 210))
    fill(p, 3, 4, 7, 6, (170, 210, 250))
    fill(p, 6, 12, 9, 12, (90, 90, 100))
    fill(p, 3, 13, 12, 14, (160, 160, 170))
    return bmp(16, p)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for number, data in ((204, send_to()), (206, phone()), (207, other()), (208, computer())):
        with open(os.path.join(out, f"{number}.bmp"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
