#!/usr/bin/env python3
"""Draws the guider display's placeholder picture: a synthetic star field as the guide camera sees it.

    python3 tools/gen_guider_placeholder.py [--out assets/guider_display.png]

The guider display shows this picture until the first guider frame arrives: a 640 x 480 gray frame
(the guide camera's size) of a dark, flat sky with a few dozen round stars of different brightness
and one bright star near the middle, where a guide star would be picked. The flat sky keeps the
file small. Only the standard library is used and the output is deterministic: the same script
gives byte-identical files.
"""

import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_moon_placeholder import Lcg, png  # noqa: E402

WIDTH, HEIGHT = 640, 480
SKY = 14
STAR_COUNT = 38
# The guide star: position, peak above the sky, width of its profile.
GUIDE_STAR = (352.0, 228.0, 230.0, 1.9)


def stars():
    random = Lcg(20251216)
    out = [GUIDE_STAR]
    while len(out) < STAR_COUNT:
        x, y = 12 + random.next() * (WIDTH - 24), 12 + random.next() * (HEIGHT - 24)
        # Many faint stars, a few bright ones.
        peak = 25 + 200 * random.next() ** 3
        sigma = 0.9 + 0.8 * random.next()
        out.append((x, y, peak, sigma))
    return out


def render():
    field = [[float(SKY)] * WIDTH for _ in range(HEIGHT)]
    for sx, sy, peak, sigma in stars():
        reach = int(math.ceil(4 * sigma))
        for py in range(max(0, int(sy) - reach), min(HEIGHT, int(sy) + reach + 2)):
            row = field[py]
            for px in range(max(0, int(sx) - reach), min(WIDTH, int(sx) + reach + 2)):
                d2 = (px + 0.5 - sx) ** 2 + (py + 0.5 - sy) ** 2
                row[px] += peak * math.exp(-d2 / (2 * sigma * sigma))
    rows = []
    for row in field:
        rows.append(bytes([0]) + bytes(min(255, round(v)) for v in row))  # PNG filter: none
    return b"".join(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="assets/guider_display.png")
    args = parser.parse_args()
    with open(args.out, "wb") as out:
        out.write(png(render(), WIDTH, HEIGHT, colour_type=0))


if __name__ == "__main__":
    main()
