#!/usr/bin/env python3
"""Draws the imager display's placeholder picture: a plain synthetic full Moon on a dark sky.

    python3 tools/gen_moon_placeholder.py [--out assets/imager_display.png]

The moon-disc simulator meters this picture when no imager camera is attached, so it is a lit disk
of radius a quarter of the picture's height (the meter's default expectation) on a dark background,
with soft darker maria, a few craters and limb darkening. Only the standard library is used and
the output is deterministic: the same script gives byte-identical files.
"""

import argparse
import math
import struct
import zlib

WIDTH, HEIGHT = 640, 480
RADIUS = HEIGHT * 0.25
CENTER = (WIDTH / 2, HEIGHT / 2)

# Maria: (x, y) in disk radii from the centre, semi-axes, darkening.
MARIA = [
    (-0.35, -0.30, 0.30, 0.22, 0.42),
    (0.10, -0.40, 0.22, 0.18, 0.36),
    (0.30, -0.05, 0.26, 0.20, 0.34),
    (-0.45, 0.15, 0.20, 0.30, 0.40),
    (0.05, 0.25, 0.18, 0.14, 0.30),
    (0.45, 0.35, 0.14, 0.12, 0.28),
]


class Lcg:
    """A small fixed generator, so the craters and grain never change between runs."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (1103515245 * self.state + 12345) % (1 << 31)
        return self.state / (1 << 31)


def craters():
    random = Lcg(20250101)
    out = []
    while len(out) < 24:
        x, y = random.next() * 2 - 1, random.next() * 2 - 1
        if x * x + y * y > 0.85:
            continue
        out.append((x, y, 0.015 + 0.04 * random.next()))
    return out


def brightness(x, y, crater_list):
    """Surface brightness 0..1 at a point of the unit disk."""
    r2 = x * x + y * y
    value = 0.92 * (0.55 + 0.45 * math.sqrt(max(0.0, 1 - r2)))  # limb darkening
    for mx, my, ax, ay, depth in MARIA:
        d = ((x - mx) / ax) ** 2 + ((y - my) / ay) ** 2
        value *= 1 - depth * math.exp(-d * 1.5)
    for cx, cy, cr in crater_list:
        d = math.hypot(x - cx, y - cy) / cr
        if d < 1.3:
            # A dark floor with a bright rim just inside the edge.
            value *= (0.94 if d < 0.9 else 1.0) + 0.08 * math.exp(-((d - 0.95) / 0.15) ** 2)
    return min(1.0, value)


def render():
    crater_list = craters()
    grain = Lcg(7)
    rows = []
    for py in range(HEIGHT):
        row = bytearray([0])  # PNG filter: none
        for px in range(WIDTH):
            x = (px + 0.5 - CENTER[0]) / RADIUS
            y = (py + 0.5 - CENTER[1]) / RADIUS
            r = math.hypot(x, y)
            sky = 6 + 4 * grain.next()
            # Antialiased edge over one pixel.
            cover = min(1.0, max(0.0, (1 - r) * RADIUS + 0.5))
            lit = brightness(x, y, crater_list) if cover > 0 else 0.0
            gray = sky * (1 - cover) + 235 * lit * cover
            row += bytes((min(255, round(gray * 1.02)), min(255, round(gray)), min(255, round(gray * 0.95))))
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw, width=WIDTH, height=HEIGHT, colour_type=2):
    """A PNG of filtered rows: colour type 2 is 8-bit RGB, 0 8-bit gray."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="assets/imager_display.png")
    args = parser.parse_args()
    with open(args.out, "wb") as out:
        out.write(png(render()))


if __name__ == "__main__":
    main()
