#!/usr/bin/env python3
"""make_icons.py OUTDIR: draws the folder's icons (201-305) and overlays (281, 297, 323) as
.ico files with a 32 x 32 and a 48 x 48 image each, 32-bit colour with an alpha channel and a
mask. The icons of the device classes show the device (the pictures the main program's device
tree shows: a computer, a phone, a headset, a printer, ...); the other icons are rounded tiles
in a colour of their family with a white glyph; the overlays are small badges for the bottom
right corner."""

import colorsys
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "common", "tools"))
from device_pictures import (Canvas, audio, computer, imaging, lan, miscellaneous,  # noqa: E402
                             peripheral, phone, printer)

# the icon ids by the folder's icon number (the order of src/icon_numbers.cpp)
NUMBERED_IDS = [201, 211, 212] + list(range(214, 264)) + list(range(265, 276)) + [305] + \
    list(range(276, 284)) + list(range(300, 304))
OVERLAYS = {281: (40, 170, 60), 297: (30, 90, 200), 323: (128, 128, 128)}
# the pictures of the device icon numbers GetDeviceIconNumber gives, by major class
DEVICE_PICTURES = dict([(1, miscellaneous)] + [(n, audio) for n in range(5, 22)] +
                       [(n, computer) for n in range(23, 30)] + [(31, imaging), (32, imaging), (33, printer),
                                                                 (34, imaging), (36, lan)] +
                       [(n, peripheral) for n in range(38, 45)] + [(n, phone) for n in range(47, 52)])


def ico(images):
    """images: list of (size, rows of (r, g, b, a))"""
    header = struct.pack("<HHH", 0, 1, len(images))
    blobs = []
    for size, pixels in images:
        bmp = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        for y in range(size - 1, -1, -1):
            for r, g, b, a in pixels[y]:
                bmp += struct.pack("BBBB", b, g, r, a)
        stride = ((size + 31) // 32) * 4
        for y in range(size - 1, -1, -1):
            row = bytearray(stride)
            for x, (_, _, _, a) in enumerate(pixels[y]):
                if a == 0:
                    row[x // 8] |= 0x80 >> (x % 8)
            bmp += bytes(row)
        blobs.append((size, bmp))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, bmp in blobs:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(bmp), offset + len(data))
        data += bmp
    return header + entries + data


def tile(size, colour, glyph):
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    margin = size // 16
    radius = size // 6
    for y in range(margin, size - margin):
        for x in range(margin, size - margin):
            cx = min(max(x, margin + radius), size - margin - 1 - radius)
            cy = min(max(y, margin + radius), size - margin - 1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                shade = 1.0 - 0.35 * (y - margin) / size
                px[y][x] = tuple(int(c * shade) for c in colour) + (255,)
    # the glyph: a 5 x 5 pattern scaled into the middle of the tile
    cell = size // 8
    left = (size - 5 * cell) // 2
    for gy in range(5):
        for gx in range(5):
            if glyph >> (gy * 5 + gx) & 1:
                for y in range(left + gy * cell, left + (gy + 1) * cell):
                    for x in range(left + gx * cell, left + (gx + 1) * cell):
                        px[y][x] = (255, 255, 255, 255)
    return px


def picture(size, draw):
    canvas = Canvas(size)
    draw(canvas)
    return canvas.px


def badge(size, colour):
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    r = size // 5
    cx = cy = size - r - 2
    for y in range(size):
        for x in range(size):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if d <= r * r:
                px[y][x] = colour + (255,)
            elif d <= (r + 1) ** 2:
                px[y][x] = (255, 255, 255, 255)
    return px


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    tiles = [icon for icon in NUMBERED_IDS if icon not in OVERLAYS]
    for number, icon in enumerate(NUMBERED_IDS):
        if number in DEVICE_PICTURES:
            with open(os.path.join(out, "%d.ico" % icon), "wb") as f:
                f.write(ico([(s, picture(s, DEVICE_PICTURES[number])) for s in (32, 48)]))
    for n, icon in enumerate(tiles):
        if NUMBERED_IDS.index(icon) in DEVICE_PICTURES:
            continue
        hue = (n * 0.137) % 1.0
        colour = tuple(int(c * 255) for c in colorsys.hsv_to_rgb(hue, 0.65, 0.85))
        # a symmetric glyph from the id, so every icon looks different
        seed = (icon * 2654435761) & 0xFFFFFFFF
        glyph = 0
        for gy in range(5):
            for gx in range(3):
                if seed >> (gy * 3 + gx) & 1:
                    glyph |= 1 << (gy * 5 + gx) | 1 << (gy * 5 + 4 - gx)
        glyph |= 1 << 12  # the centre
        with open(os.path.join(out, "%d.ico" % icon), "wb") as f:
            f.write(ico([(s, tile(s, colour, glyph)) for s in (32, 48)]))
    for icon, colour in OVERLAYS.items():
        with open(os.path.join(out, "%d.ico" % icon), "wb") as f:
            f.write(ico([(s, badge(s, colour)) for s in (32, 48)]))


if __name__ == "__main__":
    main()
