"""The device pictures the suite's icons share: a canvas of RGBA pixels drawn in coordinates
from 0 to 1 (so one drawing serves every size), its colours, the pictures of the device
classes (computer, phone, network access point, audio, peripheral, imaging, printer, anything
else) and the radio's rune. Imported by the icon tools of the main program and of the shell
folder."""
import math


class Canvas:
    """A square of RGBA pixels drawn in coordinates from 0 to 1."""

    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def _cells(self, x0, y0, x1, y1):
        s = self.size
        for y in range(max(0, int(y0 * s)), min(s, int(math.ceil(y1 * s)))):
            for x in range(max(0, int(x0 * s)), min(s, int(math.ceil(x1 * s)))):
                yield x, y

    def rect(self, x0, y0, x1, y1, color):
        for x, y in self._cells(x0, y0, x1, y1):
            self.px[y][x] = color

    def frame(self, x0, y0, x1, y1, color, width=0.07):
        self.rect(x0, y0, x1, y0 + width, color)
        self.rect(x0, y1 - width, x1, y1, color)
        self.rect(x0, y0, x0 + width, y1, color)
        self.rect(x1 - width, y0, x1, y1, color)

    def disc(self, cx, cy, r, color):
        s = self.size
        for x, y in self._cells(cx - r, cy - r, cx + r, cy + r):
            if ((x + 0.5) / s - cx) ** 2 + ((y + 0.5) / s - cy) ** 2 <= r * r:
                self.px[y][x] = color

    def ring(self, cx, cy, r, width, color, start=0, end=360):
        s = self.size
        for x, y in self._cells(cx - r, cy - r, cx + r, cy + r):
            dx, dy = (x + 0.5) / s - cx, (y + 0.5) / s - cy
            d = math.hypot(dx, dy)
            angle = math.degrees(math.atan2(-dy, dx)) % 360
            if r - width <= d <= r and start <= angle <= end:
                self.px[y][x] = color


BLACK = (30, 30, 40, 255)
WHITE = (250, 250, 250, 255)
GREY = (150, 150, 160, 255)
BLUE = (30, 90, 200, 255)
GREEN = (40, 170, 60, 255)
ORANGE = (230, 130, 20, 255)
RED = (200, 40, 40, 255)
PURPLE = (130, 60, 170, 255)
TEAL = (20, 140, 150, 255)
BROWN = (140, 90, 40, 255)


def rune(c, color, background):
    """The radio's rune: a bar with two arrow heads to the right."""
    c.disc(0.5, 0.5, 0.46, background)
    c.rect(0.46, 0.16, 0.56, 0.84, color)
    for i in range(6):
        t = i / 10
        c.rect(0.56 + t * 0.4, 0.2 + t * 0.55, 0.64 + t * 0.4, 0.3 + t * 0.55, color)
        c.rect(0.56 + t * 0.4, 0.8 - t * 0.55 - 0.1, 0.64 + t * 0.4, 0.8 - t * 0.55, color)


def computer(c):
    c.rect(0.12, 0.14, 0.88, 0.66, BLACK)
    c.rect(0.18, 0.2, 0.82, 0.6, (120, 180, 240, 255))
    c.rect(0.44, 0.66, 0.56, 0.78, BLACK)
    c.rect(0.26, 0.78, 0.74, 0.86, BLACK)


def phone(c):
    c.rect(0.3, 0.06, 0.7, 0.94, BLACK)
    c.rect(0.35, 0.14, 0.65, 0.6, (140, 220, 140, 255))
    for row in range(3):
        for col in range(3):
            x, y = 0.36 + col * 0.1, 0.66 + row * 0.09
            c.rect(x, y, x + 0.07, y + 0.06, WHITE)


def lan(c):
    c.rect(0.1, 0.56, 0.9, 0.84, TEAL)
    for i in range(4):
        c.rect(0.18 + i * 0.17, 0.66, 0.26 + i * 0.17, 0.74, GREEN)
    c.rect(0.46, 0.16, 0.54, 0.56, BLACK)
    c.ring(0.5, 0.3, 0.22, 0.06, BLUE, 30, 150)


def audio(c):
    c.ring(0.5, 0.55, 0.38, 0.09, BLACK, 0, 180)
    c.rect(0.1, 0.5, 0.3, 0.88, ORANGE)
    c.rect(0.7, 0.5, 0.9, 0.88, ORANGE)


def peripheral(c):
    c.rect(0.06, 0.5, 0.68, 0.84, GREY)
    for row in range(2):
        for col in range(4):
            x, y = 0.1 + col * 0.14, 0.55 + row * 0.13
            c.rect(x, y, x + 0.1, y + 0.09, WHITE)
    c.disc(0.8, 0.4, 0.14, PURPLE)
    c.rect(0.78, 0.14, 0.82, 0.28, BLACK)


def imaging(c):
    c.rect(0.1, 0.3, 0.9, 0.82, BROWN)
    c.rect(0.3, 0.2, 0.55, 0.32, BROWN)
    c.disc(0.5, 0.56, 0.2, BLACK)
    c.disc(0.5, 0.56, 0.12, (120, 180, 240, 255))


def miscellaneous(c):
    c.disc(0.5, 0.5, 0.42, GREY)
    c.ring(0.5, 0.38, 0.17, 0.08, WHITE, -90, 180)
    c.rect(0.46, 0.5, 0.56, 0.64, WHITE)
    c.rect(0.46, 0.72, 0.56, 0.82, WHITE)


def printer(c):
    # the paper coming out of the top, the body with its slot and a lamp
    c.rect(0.28, 0.1, 0.72, 0.44, WHITE)
    c.frame(0.28, 0.1, 0.72, 0.44, GREY, 0.04)
    for i in range(3):
        c.rect(0.34, 0.18 + i * 0.08, 0.66, 0.21 + i * 0.08, GREY)
    c.rect(0.08, 0.4, 0.92, 0.8, BLACK)
    c.rect(0.14, 0.46, 0.86, 0.56, GREY)
    c.rect(0.24, 0.66, 0.76, 0.72, WHITE)
    c.disc(0.8, 0.68, 0.04, GREEN)
