#!/usr/bin/env python3
"""Draws the main program's device, overlay and tray icons (32 x 32 and 16 x 16, 32-bit with
mask) into res/icons: one picture per major device class, the two overlays (connected, in
range) and the three tray states. Run it again after changing a picture."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "common", "tools"))
from device_pictures import (BLUE, GREEN, GREY, RED, WHITE, Canvas, audio, computer,  # noqa: E402
                             imaging, lan, miscellaneous, peripheral, phone, rune)


def root(c):
    rune(c, WHITE, BLUE)


def overlay_connected(c):
    # a green badge with a white link in the lower left corner
    c.disc(0.24, 0.76, 0.24, GREEN)
    c.rect(0.1, 0.72, 0.38, 0.8, WHITE)


def overlay_in_range(c):
    # two blue waves in the lower left corner
    c.disc(0.14, 0.86, 0.08, BLUE)
    c.ring(0.14, 0.86, 0.26, 0.07, BLUE, 0, 90)
    c.ring(0.14, 0.86, 0.42, 0.07, BLUE, 0, 90)


def tray_connected(c):
    rune(c, WHITE, BLUE)
    c.disc(0.78, 0.78, 0.2, GREEN)


def tray_idle(c):
    rune(c, WHITE, BLUE)


def tray_no_device(c):
    rune(c, (220, 220, 220, 255), GREY)
    c.disc(0.78, 0.78, 0.2, RED)
    c.rect(0.66, 0.74, 0.9, 0.82, WHITE)


PICTURES = {
    "device_root": root, "device_misc": miscellaneous, "device_computer": computer,
    "device_phone": phone, "device_lan": lan, "device_audio": audio,
    "device_peripheral": peripheral, "device_imaging": imaging,
    "overlay_connected": overlay_connected, "overlay_in_range": overlay_in_range,
    "tray_connected": tray_connected, "tray_idle": tray_idle, "tray_no_device": tray_no_device,
}


def image_bytes(canvas):
    s = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in reversed(range(s)):
        for r, g, b, a in canvas.px[y]:
            colour += bytes((b, g, r, a))
    stride = ((s + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(s)):
        row = bytearray(stride)
        for x, (_, _, _, a) in enumerate(canvas.px[y]):
            if a == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + colour + mask


def ico(draw):
    images = []
    for size in (32, 16):
        canvas = Canvas(size)
        draw(canvas)
        images.append((size, image_bytes(canvas)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "res", "icons")
    for name, draw in PICTURES.items():
        with open(os.path.join(folder, name + ".ico"), "wb") as f:
            f.write(ico(draw))


if __name__ == "__main__":
    main()
