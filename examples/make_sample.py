#!/usr/bin/env python3
"""Writes sample.png, the project's sample image: a 160 x 120 landscape with
a graded sky, flat hills, a sun and a house, at 150 dpi. Run it from any
directory; the image lands beside this script. Plain Python, no libraries:
the PNG is assembled here (8-bit RGB, no filter, zlib level 9)."""
import math
import os
import struct
import zlib

WIDTH, HEIGHT, DPI = 160, 120, 150


def pixel(x, y):
    # Sun: a flat disc with a one-pixel darker rim.
    d = math.hypot(x - 122, y - 28)
    if d < 13:
        return (255, 214, 40) if d < 12 else (240, 170, 30)
    # House: wall, roof, door and a window, all flat.
    if 30 <= x < 66 and 62 <= y < 92:
        if 44 <= x < 52 and 76 <= y < 92:
            return (90, 50, 20)
        if 54 <= x < 62 and 68 <= y < 76:
            return (200, 230, 255)
        return (200, 60, 50)
    if 26 <= x < 70 and 46 <= y < 62 and abs(x - 48) <= (y - 46) * 22 // 16:
        return (110, 40, 30)
    # Hills: two flat greens, the far one behind.
    if y > 92 + 8 * math.sin(x / 17.0):
        return (40, 120, 40)
    if y > 80 + 10 * math.sin(x / 23.0 + 1.0):
        return (80, 160, 70)
    # Sky: a vertical gradient, slightly warmer to the right.
    t = y / 80.0
    return (int(70 + 110 * t + x / 8), int(130 + 90 * t), int(230 - 20 * t))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # filter: none
        for x in range(WIDTH):
            rows.extend(min(255, max(0, c)) for c in pixel(x, y))
    per_metre = round(DPI / 0.0254)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
           + chunk(b"pHYs", struct.pack(">IIB", per_metre, per_metre, 1))
           + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
           + chunk(b"IEND", b""))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.png")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
