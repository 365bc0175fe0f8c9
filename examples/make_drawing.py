#!/usr/bin/env python3
"""Writes examples/drawing.wpg: a small version-1 WPG drawing made by hand
(a house under a sun, with a path and a hill), for the README's picture of
what `wpg decode` draws. Run it from the project root, then
`./wpg decode examples/drawing.wpg examples/drawing.svg`; commit all three."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drawing.wpg")


def w(*words):
    return b"".join(struct.pack("<h" if v < 0 else "<H", v) for v in words)


def record(kind, data):
    size = bytes([len(data)]) if len(data) < 0xFF else b"\xff" + struct.pack("<H", len(data))
    return bytes([kind]) + size + data


def points(*xy):
    return w(len(xy) // 2, *xy)


# Colour map entries, by index.
SKY, SUN, WALL, ROOF, DOOR, GRASS, INK = range(7)
COLOURS = [(0xCF, 0xE8, 0xFF), (0xFF, 0xC8, 0x20), (0xF2, 0xE6, 0xCE), (0xB0, 0x32, 0x28),
           (0x6A, 0x40, 0x20), (0x5C, 0xA8, 0x48), (0x20, 0x20, 0x20)]


def fill(colour):
    return record(0x01, bytes([1, colour]))


def line(colour, width):
    return record(0x02, bytes([1, colour]) + w(width))


def no_line():
    return record(0x02, bytes([0, INK]) + w(0))


# The page: 3 x 2 inches in 1/1200 inch, y up from the bottom edge.
drawing = (
    b"\xffWPC" + struct.pack("<I", 16) + bytes([1, 0x16, 1, 0]) + w(0, 0)
    + record(0x0F, b"\x01\x00" + w(3600, 2400))
    + record(0x0E, w(0, len(COLOURS)) + b"".join(bytes(c) for c in COLOURS))
    + no_line() + fill(SKY) + record(0x08, points(0, 0, 3600, 0, 3600, 2400, 0, 2400))
    + fill(SUN) + line(SUN, 12) + record(0x09, w(2900, 1900, 280, 280, 0, 0, 360, 0))
    + fill(GRASS) + no_line() + record(0x08, points(0, 0, 3600, 0, 3600, 500, 2400, 700, 1200, 450, 0, 600))
    + fill(WALL) + line(INK, 14) + record(0x08, points(900, 480, 1900, 480, 1900, 1300, 900, 1300))
    + fill(ROOF) + record(0x08, points(800, 1300, 2000, 1300, 1400, 1800))
    + fill(DOOR) + record(0x08, points(1300, 480, 1500, 480, 1500, 900, 1300, 900))
    + fill(SKY) + record(0x08, points(1600, 950, 1800, 950, 1800, 1150, 1600, 1150))
    + line(INK, 20) + record(0x06, points(1400, 480, 1500, 300, 1750, 200, 2100, 0))
    + record(0x10, b"")
)

with open(OUT, "wb") as f:
    f.write(drawing)
