#!/usr/bin/env python3
"""make_pane_art.py OUTDIR [--gif FILE]: draws the task pane's icons (286 collapsed and 287
expanded title chevrons, 298 configuration and 299 discovery links) as .ico files with a 32 x 32
and a 16 x 16 image; with --gif also writes the progress window's animation, an 80 x 50 GIF89a of
eight frames (a ring of dots whose dark one goes round), kept in the tree as FINDFILE16.gif."""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_icons import ico  # noqa: E402

BLUE = (33, 93, 219)
LIGHT = (198, 211, 246)


def chevron(size, down):
    """a round button with a double chevron, pointing up (open panel) or down (closed)"""
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    c = (size - 1) / 2
    r = size / 2 - 1
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d <= r:
                px[y][x] = (255, 255, 255, 255) if d < r - size / 16 else LIGHT + (255,)
    arm = size * 0.22
    for k in (-1, 1):
        tipy = c + k * size * 0.12 + (arm / 2 if down else -arm / 2)
        for y in range(size):
            for x in range(size):
                dx = abs(x - c)
                if dx > arm:
                    continue
                line = tipy - dx if down else tipy + dx
                if abs(y - line) <= size / 18:
                    px[y][x] = BLUE + (255,)
    return px


def gear(size):
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    c = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            a = math.atan2(y - c, x - c)
            d = math.hypot(x - c, y - c)
            outer = size * (0.42 if math.cos(8 * a) > 0.3 else 0.33)
            if size * 0.14 < d <= outer:
                px[y][x] = (90, 100, 120, 255)
    return px


def radar(size):
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    c = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d <= size * 0.45:
                px[y][x] = BLUE + (255,)
            for ring in (0.15, 0.3):
                if abs(d - size * ring) < size / 20:
                    px[y][x] = (255, 255, 255, 255)
    return px


def gif_frames(width, height, count):
    """frames of palette indices: 0 white, 1 light blue, 2 blue, 3 dark grey"""
    frames = []
    for f in range(count):
        px = [[0] * width for _ in range(height)]
        for k in range(count):
            a = 2 * math.pi * k / count
            cx, cy = width / 2 + 16 * math.cos(a), height / 2 + 16 * math.sin(a)
            colour = 2 if k == f else 1
            for y in range(height):
                for x in range(width):
                    if (x - cx) ** 2 + (y - cy) ** 2 <= 16:
                        px[y][x] = colour
        for x in range(width):
            px[0][x] = px[height - 1][x] = 3
        for y in range(height):
            px[y][0] = px[y][width - 1] = 3
        frames.append(px)
    return frames


def lzw_2bit(pixels):
    """GIF LZW data for 2-bit pixels, a clear code every two pixels so codes stay 3 bits wide"""
    codes = []
    for i in range(0, len(pixels), 2):
        codes.append(4)
        codes.extend(pixels[i:i + 2])
    codes.append(5)
    out, acc, bits = bytearray(), 0, 0
    for code in codes:
        acc |= code << bits
        bits += 3
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc)
    blocks = bytearray([2])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def gif(width, height, frames, delay):
    data = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0)
    data += bytes([255, 255, 255, 198, 211, 246, 33, 93, 219, 64, 64, 64])
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for px in frames:
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x04, delay, 0, 0)
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        data += lzw_2bit([p for row in px for p in row])
    return data + b";"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    art = {286: lambda s: chevron(s, True), 287: lambda s: chevron(s, False), 298: gear, 299: radar}
    for icon, draw in art.items():
        with open(os.path.join(out, "%d.ico" % icon), "wb") as f:
            f.write(ico([(s, draw(s)) for s in (32, 16)]))
    if "--gif" in sys.argv:
        with open(sys.argv[sys.argv.index("--gif") + 1], "wb") as f:
            f.write(gif(80, 50, gif_frames(80, 50, 8), 10))


if __name__ == "__main__":
    main()
