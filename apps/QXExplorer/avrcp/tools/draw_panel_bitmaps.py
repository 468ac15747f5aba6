#!/usr/bin/env python3
"""Draws the AV remote control panel's bitmaps and tray icon into res/panel (run by hand;
the files are kept in the tree): the background, the button looks, the sliders' parts."""
import os
import struct
import sys

BACK = (0x38, 0x40, 0x5C)
FRAME = (0x60, 0x6A, 0x85)
FACE = {"normal": (0x4A, 0x55, 0x78), "down": (0x2C, 0x33, 0x4E), "over": (0x5C, 0x69, 0x94),
        "off": (0x3E, 0x42, 0x50)}
GLYPH = (0xE8, 0xEC, 0xF4)
ON = (0x40, 0xE0, 0x60)
DIM = (0x80, 0x84, 0x90)
W, H = 36, 30


class Image:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = colour

    def outline(self, colour):
        self.rect(0, 0, self.w, 1, colour)
        self.rect(0, self.h - 1, self.w, self.h, colour)
        self.rect(0, 0, 1, self.h, colour)
        self.rect(self.w - 1, 0, self.w, self.h, colour)

    def triangle(self, x0, y0, width, height, colour, left=False):
        # pointing right (or left), apex at mid height
        for dx in range(width):
            half = (width - dx) * height // (2 * width) if not left else (dx + 1) * height // (2 * width)
            mid = y0 + height // 2
            self.rect(x0 + dx, mid - half, x0 + dx + 1, mid + half + 1, colour)

    def line(self, x0, y0, x1, y1, colour, thick=2):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i // steps
            y = y0 + (y1 - y0) * i // steps
            self.rect(x, y, x + thick, y + thick, colour)

    def bmp(self):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in reversed(range(self.h)):
            line = bytearray()
            for r, g, b in self.px[y]:
                line += bytes((b, g, r))
            data += line + bytes(row - len(line))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return header + info + bytes(data)


def button(look, glyph, colour=GLYPH):
    img = Image(W, H, FACE[look])
    img.outline(FRAME if look != "down" else BACK)
    glyph(img, colour if look != "off" else DIM)
    return img


def play(img, c): img.triangle(13, 8, 12, 14, c)
def pause(img, c): img.rect(12, 8, 16, 22, c); img.rect(20, 8, 24, 22, c)
def stop(img, c): img.rect(12, 9, 24, 21, c)
def nxt(img, c): img.triangle(9, 8, 9, 14, c); img.triangle(18, 8, 9, 14, c); img.rect(27, 8, 29, 22, c)
def prev(img, c): img.rect(7, 8, 9, 22, c); img.triangle(9, 8, 9, 14, c, True); img.triangle(18, 8, 9, 14, c, True)


def speaker(img, c):
    img.rect(9, 12, 13, 18, c)
    img.triangle(12, 7, 6, 16, c, True)


def sound_on(img, c):
    speaker(img, c)
    img.rect(21, 12, 23, 18, c); img.rect(25, 9, 27, 21, c)


def muted(img, c):
    speaker(img, c)
    img.line(21, 10, 28, 19, c); img.line(21, 19, 28, 10, c)


def shuffle(c2):
    def draw(img, c):
        img.line(8, 9, 25, 20, c2 or c); img.line(8, 20, 25, 9, c2 or c)
        img.triangle(25, 6, 4, 7, c2 or c); img.triangle(25, 17, 4, 7, c2 or c)
    return draw


def repeat(c2):
    def draw(img, c):
        col = c2 or c
        img.rect(9, 9, 27, 11, col); img.rect(9, 19, 27, 21, col)
        img.rect(9, 9, 11, 21, col); img.rect(25, 9, 27, 21, col)
        img.triangle(14, 16, 4, 8, col, True)
    return draw


def main(folder):
    os.makedirs(folder, exist_ok=True)
    out = {}
    back = Image(300, 180, BACK)
    back.outline(FRAME)
    back.rect(1, 1, 299, 3, FRAME)
    out[390] = back
    # the picture behind the three texts
    texts = Image(282, 66, FRAME)
    texts.outline((0x28, 0x2E, 0x44))
    out[426] = texts
    looks = {  # id: (look, glyph)
        403: ("normal", stop), 406: ("down", stop), 404: ("over", stop), 436: ("off", stop),
        396: ("normal", nxt), 395: ("over", nxt),
        399: ("normal", prev), 401: ("over", prev),
        392: ("normal", play), 402: ("down", play), 393: ("over", play),
        414: ("normal", pause), 416: ("down", pause), 415: ("over", pause),
        407: ("normal", sound_on), 409: ("down", sound_on), 408: ("over", sound_on),
        411: ("normal", muted), 413: ("down", muted), 412: ("over", muted),
        420: ("normal", shuffle(None)), 422: ("down", shuffle(None)), 421: ("over", shuffle(None)),
        430: ("normal", shuffle(ON)), 434: ("down", shuffle(ON)), 433: ("over", shuffle(ON)),
        417: ("normal", repeat(None)), 419: ("down", repeat(None)), 418: ("over", repeat(None)),
        431: ("normal", repeat(ON)), 438: ("down", repeat(ON)), 435: ("over", repeat(ON)),
    }
    for rid, (look, glyph) in looks.items():
        out[rid] = button(look, glyph)
    # sliders: channel, thumb, and the volume channel's filled part
    channel = Image(150, 14, BACK); channel.rect(4, 5, 146, 9, (0x20, 0x24, 0x34)); out[425] = channel
    filled = Image(150, 14, BACK); filled.rect(4, 5, 146, 9, ON); out[423] = filled
    thumb = Image(10, 14, GLYPH); thumb.outline(FRAME); out[424] = thumb
    pos = Image(270, 10, BACK); pos.rect(2, 4, 268, 6, (0x20, 0x24, 0x34)); out[427] = pos
    pthumb = Image(8, 10, ON); pthumb.outline(FRAME); out[429] = pthumb
    for rid, img in out.items():
        with open(os.path.join(folder, f"panel_{rid}.bmp"), "wb") as f:
            f.write(img.bmp())
    # the tray icon (387): 16 x 16, 32-bit with an empty mask
    icon = Image(16, 16, FACE["normal"]); icon.outline(FRAME); icon.triangle(5, 3, 7, 10, ON)
    xor = bytearray()
    for y in reversed(range(16)):
        for r, g, b in icon.px[y]:
            xor += bytes((b, g, r, 255))
    mask = bytes(16 * 4)
    dib = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0) + xor + mask
    ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(dib), 22) + dib
    with open(os.path.join(folder, "panel_387.ico"), "wb") as f:
        f.write(ico)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "res", "panel"))
