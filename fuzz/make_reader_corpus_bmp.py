#!/usr/bin/env python3
"""Writes the BMP forms ImageMagick does not: an RLE4 file (runs, an
absolute run, a delta, end of line and end of bitmap) and a top-down 16-bit
file with bit-field masks. Usage: make_reader_corpus_bmp.py DIR"""

import os
import struct
import sys


def bmp(width, height, bits, compression, palette, data, masks=b""):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data),
                       2835, 2835, len(palette) // 4, 0)
    offset = 14 + len(info) + len(masks) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + masks + palette + data


def main():
    out = sys.argv[1]
    palette = b"".join(bytes([b, g, r, 0]) for r, g, b in
                       [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 0, 255)] + [(i * 16, i * 16, 0) for i in range(12)])
    # 8x4 at 4 bits: row 0 a run of 8 (1,2 alternating), row 1 absolute
    # 4 pixels then a run, a delta over row 2, row 3 a run, end of bitmap.
    rle4 = (bytes([8, 0x12, 0, 0]) +
            bytes([0, 4, 0x34, 0x56, 4, 0x77, 0, 0]) +
            bytes([0, 2, 0, 1]) +
            bytes([8, 0xAB, 0, 1]))
    with open(os.path.join(out, "rle4.bmp"), "wb") as f:
        f.write(bmp(8, 4, 4, 2, palette, rle4))
    # 3x2 top down, 16 bits, 5-6-5 masks.
    pixels = b""
    for y in range(2):
        row = b"".join(struct.pack("<H", (x * 10 << 11) | (y * 40 << 5) | (x + y) * 8) for x in range(3))
        pixels += row + b"\0\0"
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    with open(os.path.join(out, "bits16_topdown.bmp"), "wb") as f:
        f.write(bmp(3, -2, 16, 3, b"", pixels, masks))


main()
