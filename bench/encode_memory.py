#!/usr/bin/env python3
"""Whole-process time and peak memory of `wpg encode` on large images whose
rows the tool streams, against ImageMagick reading the same file
(`convert F null:`, its size policy lifted) in the same run; medians of
several runs, measured with /usr/bin/time.

usage: bench/encode_memory.py [--runs N] [--tool build/linux32/bin/wpg]

Files (made in a temporary directory, about 200 MB of disk):
  scan:    20000 x 20000 1-bit grey PNG, text-like dashes on white
  palette: 8000 x 8000 8-bit palette PNG of 200 colours (an exact encode)
  rle:     8000 x 8000 RLE8 BMP of 200 colours, rows bottom up"""
import argparse
import os
import shutil
import struct
import sys
import tempfile
import zlib

from magick_peer import CONVERT, magick_environment, measure

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path, width, height, bit_depth, color_type, palette, row_of):
    compressor = zlib.compressobj(6)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0)))
        if palette:
            f.write(chunk(b"PLTE", palette))
        data = bytearray()
        for y in range(height):
            data += compressor.compress(b"\0" + row_of(y))
            if len(data) > 1 << 20:
                f.write(chunk(b"IDAT", bytes(data)))
                data.clear()
        f.write(chunk(b"IDAT", bytes(data) + compressor.flush()) + chunk(b"IEND", b""))


def scan(path):
    width = height = 20000
    rowbytes = width // 8
    blank = b"\xff" * rowbytes
    inked = [bytes(0x0F if (x + k) % 5 else 0xFF for x in range(rowbytes)) for k in range(5)]
    write_png(path, width, height, 1, 0, b"",
              lambda y: inked[(y // 7) % 5] if y % 24 < 16 and y % 1000 > 80 else blank)


def palette_rows(width):
    return [bytes(((x // 40) * 7 + k * 13) % 200 for x in range(width)) for k in range(16)]


def palette_png(path):
    size = 8000
    rows = palette_rows(size)
    palette = b"".join(bytes(((i * 67) % 256, (i * 151 + 30) % 256, (i * 29 + 200) % 256)) for i in range(200))
    write_png(path, size, size, 8, 3, palette, lambda y: rows[(y // 50) % 16])


def rle_bmp(path):
    size = 8000
    coded = []
    for row in palette_rows(size):
        codes = bytearray()
        x = 0
        while x < size:
            run = 1
            while x + run < size and run < 255 and row[x + run] == row[x]:
                run += 1
            codes += bytes([run, row[x]])
            x += run
        coded.append(bytes(codes) + b"\0\0")
    palette = b"".join(bytes(((i * 29 + 200) % 256, (i * 151 + 30) % 256, (i * 67) % 256, 0)) for i in range(200))
    body_size = sum(len(coded[((size - 1 - s) // 50) % 16]) for s in range(size)) + 2
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 8, 1, body_size, 2835, 2835, 200, 0)
    offset = 14 + len(info) + len(palette)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + body_size, 0, 0, offset) + info + palette)
        for s in range(size):  # stored bottom row first
            f.write(coded[((size - 1 - s) // 50) % 16])
        f.write(b"\0\1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--tool", default=os.path.join(SOURCE, "build", "linux32", "bin", "wpg"))
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="wpg-encode-bench-")
    try:
        files = {"scan": ("scan.png", scan), "palette": ("palette.png", palette_png), "rle": ("rle.bmp", rle_bmp)}
        cases = [("scan", ["--depth", "1"]), ("scan", ["--depth", "1", "--dither"]),
                 ("palette", ["--depth", "8"]), ("rle", ["--depth", "8"])]
        magick_env = magick_environment(scratch)
        paths = {}
        for name, (file_name, make) in files.items():
            paths[name] = os.path.join(scratch, file_name)
            make(paths[name])
        print("%-8s %-20s %8s %9s %10s %10s %8s %8s" %
              ("file", "options", "wpg s", "wpg MB", "magick s", "magick MB", "time x", "memory x"))
        for name, options in cases:
            out = os.path.join(scratch, "out.wpg")
            ours_seconds, _, ours_peak = measure([args.tool, "encode", paths[name], out] + options, args.runs)
            their_seconds, _, their_peak = measure([CONVERT, paths[name], "null:"], args.runs, env=magick_env)
            print("%-8s %-20s %8.2f %9.1f %10.2f %10.1f %8.2f %8.1f" %
                  (name, " ".join(options), ours_seconds, ours_peak / 1024, their_seconds, their_peak / 1024,
                   their_seconds / ours_seconds, their_peak / ours_peak))
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
