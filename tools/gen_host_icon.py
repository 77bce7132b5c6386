#!/usr/bin/env python3
"""Writes the Windows host's icon: one .ico holding 32-bit RGBA PNG images of 16 to 256 pixels.

The artwork is drawn here (a night-blue disc with an amber ring and a star) so the icon needs no
drawing program. Output: src/host/windows/resources/korvo.ico (committed).
"""
import math
import os
import struct
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
SAMPLES = 4  # per axis, for smooth edges


def coverage_colour(u, v):
    """Colour (r, g, b, a) at a point of the unit square, before averaging."""
    dx, dy = u - 0.5, v - 0.5
    r = math.hypot(dx, dy)
    if r > 0.47:
        return (0, 0, 0, 0)
    # The star: a bright point up and to the right of the centre.
    sx, sy = u - 0.64, v - 0.36
    if math.hypot(sx, sy) < 0.075:
        return (255, 255, 255, 255)
    if 0.30 < r < 0.38:
        return (252, 163, 17, 255)
    return (20, 33, 61, 255)


def render(size):
    rows = []
    for y in range(size):
        row = bytearray([0])  # filter type: none
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = coverage_colour((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size)
                    # Premultiply so the edges blend toward the right colour.
                    acc[0] += c[0] * c[3]
                    acc[1] += c[1] * c[3]
                    acc[2] += c[2] * c[3]
                    acc[3] += c[3]
            alpha = acc[3]
            if alpha:
                row += bytes((acc[0] // alpha, acc[1] // alpha, acc[2] // alpha, alpha // (SAMPLES * SAMPLES)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(render(size), 9))
            + chunk(b"IEND", b""))


def main():
    images = [png(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(__file__), "..", "src", "host", "windows", "resources", "korvo.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
