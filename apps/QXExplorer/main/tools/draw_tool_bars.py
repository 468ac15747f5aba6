#!/usr/bin/env python3
"""Draws the main window's tool-bar strips into res/bars: one 24 x 24 picture per button, in the
order of the tool-bar resources (IDR_TOOLBAR_MAIN, _FILTER, _DEVICE, _FTP), each strip as it is
(tb_NAME.bmp), lit for the hot state (_hot) and greyed for the disabled state (_off). 24-bit
bitmaps on magenta, the colour the tool bar takes as transparent from the first pixel. Run it
again after changing a picture."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "common", "tools"))
from device_pictures import BLACK, BLUE, GREEN, GREY, RED, WHITE, Canvas, rune  # noqa: E402

SIZE = 24
MAGENTA = (255, 0, 255)
YELLOW = (240, 200, 60, 255)
PAPER = (250, 250, 245, 255)


def arrow_up(c, cx, top, bottom, color):
    for i in range(5):
        half = 0.04 + i * 0.045
        c.rect(cx - half, top + i * 0.05, cx + half, top + (i + 1) * 0.05, color)
    c.rect(cx - 0.06, top + 0.25, cx + 0.06, bottom, color)


def arrow_down(c, cx, top, bottom, color):
    c.rect(cx - 0.06, top, cx + 0.06, bottom - 0.25, color)
    for i in range(5):
        half = 0.04 + i * 0.045
        c.rect(cx - half, bottom - (i + 1) * 0.05, cx + half, bottom - i * 0.05, color)


def cross(c, cx, cy, r, color):
    for i in range(-6, 7):
        t = i / 6 * r
        c.rect(cx + t - 0.06, cy + t - 0.06, cx + t + 0.06, cy + t + 0.06, color)
        c.rect(cx + t - 0.06, cy - t - 0.06, cx + t + 0.06, cy - t + 0.06, color)


def magnifier(c):
    c.ring(0.42, 0.42, 0.3, 0.08, BLACK)
    c.disc(0.42, 0.42, 0.22, (200, 225, 250, 255))
    for i in range(5):
        t = i * 0.05
        c.rect(0.62 + t, 0.62 + t, 0.74 + t, 0.74 + t, BLACK)


def document(c):
    c.rect(0.2, 0.06, 0.72, 0.94, PAPER)
    c.frame(0.2, 0.06, 0.72, 0.94, GREY, 0.05)
    for i in range(4):
        c.rect(0.3, 0.2 + i * 0.13, 0.62, 0.25 + i * 0.13, GREY)


def folder(c, opened=False):
    c.rect(0.08, 0.22, 0.42, 0.34, YELLOW)
    c.rect(0.08, 0.3, 0.92, 0.86, YELLOW)
    c.frame(0.08, 0.3, 0.92, 0.86, (170, 130, 30, 255), 0.05)
    if opened:
        c.rect(0.18, 0.46, 0.98, 0.86, (250, 225, 120, 255))


def inquiry(c):
    rune(c, WHITE, BLUE)
    c.ring(0.68, 0.68, 0.22, 0.07, BLACK)
    c.disc(0.68, 0.68, 0.15, (200, 225, 250, 255))


def inquiry_cancel(c):
    inquiry(c)
    cross(c, 0.3, 0.3, 0.2, RED)


def views(c):
    for row in range(2):
        for col in range(2):
            x, y = 0.12 + col * 0.42, 0.12 + row * 0.42
            c.rect(x, y, x + 0.34, y + 0.34, BLUE)
            c.rect(x + 0.06, y + 0.06, x + 0.28, y + 0.28, (200, 225, 250, 255))


def filter_funnel(c):
    for i in range(8):
        half = 0.42 - i * 0.045
        c.rect(0.5 - half, 0.12 + i * 0.06, 0.5 + half, 0.18 + i * 0.06, BLUE)
    c.rect(0.43, 0.6, 0.57, 0.9, BLUE)


def name_discovery(c):
    # a name tag with a magnifier over it
    c.rect(0.06, 0.2, 0.8, 0.62, PAPER)
    c.frame(0.06, 0.2, 0.8, 0.62, BLACK, 0.05)
    c.rect(0.14, 0.32, 0.6, 0.38, BLACK)
    c.rect(0.14, 0.46, 0.48, 0.52, BLACK)
    c.ring(0.7, 0.7, 0.18, 0.06, BLUE)
    c.rect(0.8, 0.82, 0.94, 0.96, BLUE)


def services(c):
    for i in range(4):
        y = 0.12 + i * 0.21
        c.disc(0.18, y + 0.06, 0.07, GREEN)
        c.rect(0.32, y + 0.02, 0.9, y + 0.1, BLACK)


def services_cancel(c):
    services(c)
    cross(c, 0.66, 0.66, 0.22, RED)


def pair(c):
    # a key
    c.ring(0.3, 0.5, 0.22, 0.09, YELLOW)
    c.rect(0.5, 0.45, 0.94, 0.55, YELLOW)
    c.rect(0.76, 0.55, 0.84, 0.72, YELLOW)
    c.rect(0.88, 0.55, 0.94, 0.66, YELLOW)


def disconnect(c):
    # two links pulled apart
    c.ring(0.24, 0.5, 0.18, 0.07, GREY)
    c.ring(0.76, 0.5, 0.18, 0.07, GREY)
    c.rect(0.4, 0.46, 0.46, 0.54, GREY)
    c.rect(0.54, 0.46, 0.6, 0.54, GREY)
    c.rect(0.47, 0.16, 0.53, 0.3, RED)
    c.rect(0.47, 0.7, 0.53, 0.84, RED)


def properties(c):
    document(c)
    c.disc(0.74, 0.74, 0.18, BLUE)
    c.rect(0.71, 0.64, 0.77, 0.68, WHITE)
    c.rect(0.71, 0.71, 0.77, 0.86, WHITE)


def delete(c):
    cross(c, 0.5, 0.5, 0.34, RED)


def up_folder(c):
    folder(c)
    arrow_up(c, 0.5, 0.36, 0.8, GREEN)


def browse(c):
    folder(c, opened=True)


def get_file(c):
    document(c)
    arrow_down(c, 0.7, 0.36, 0.96, GREEN)


def send_file(c):
    document(c)
    arrow_up(c, 0.7, 0.36, 0.96, BLUE)


def new_folder(c):
    folder(c)
    c.rect(0.44, 0.4, 0.56, 0.78, GREEN)
    c.rect(0.31, 0.53, 0.69, 0.65, GREEN)


def delete_file(c):
    document(c)
    cross(c, 0.68, 0.7, 0.2, RED)


def cancel(c):
    c.disc(0.5, 0.5, 0.4, RED)
    c.rect(0.26, 0.43, 0.74, 0.57, WHITE)


STRIPS = {
    "tb_main": [inquiry, inquiry_cancel, views],
    "tb_filter": [filter_funnel],
    "tb_device": [name_discovery, services, services_cancel, pair, disconnect, properties, delete],
    "tb_ftp": [up_folder, browse, get_file, send_file, new_folder, delete_file, cancel],
}
# which strips have a hot and a disabled picture (the filter bar has none)
STATES = {"tb_main": True, "tb_filter": False, "tb_device": True, "tb_ftp": True}


def lit(rgb):
    return tuple(min(255, int(v * 0.75 + 64)) for v in rgb)


def greyed(rgb):
    v = int(sum(rgb) / 3 * 0.5 + 110)
    return (v, v, v)


def bmp(pictures, shade):
    width = SIZE * len(pictures)
    rows = [[MAGENTA] * width for _ in range(SIZE)]
    for n, draw in enumerate(pictures):
        canvas = Canvas(SIZE)
        draw(canvas)
        for y in range(SIZE):
            for x in range(SIZE):
                r, g, b, a = canvas.px[y][x]
                if a:
                    rows[y][n * SIZE + x] = shade((r, g, b))
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(SIZE)):
        line = bytearray()
        for r, g, b in rows[y]:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + pixels


def main():
    folder_out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "res", "bars")
    for name, pictures in STRIPS.items():
        variants = [("", lambda rgb: rgb)]
        if STATES[name]:
            variants += [("_hot", lit), ("_off", greyed)]
        for suffix, shade in variants:
            with open(os.path.join(folder_out, name + suffix + ".bmp"), "wb") as f:
                f.write(bmp(pictures, shade))


if __name__ == "__main__":
    main()
