#!/usr/bin/env python3
"""Writes the reader corpus files that ImageMagick does not make: a JPEG
with restart markers between its blocks (tiny_restart.jpg) and a 16-bit
TGA stored top first and right to left (bits16_mirrored.tga).

usage: make_reader_corpus_hand.py JPEG_DIR TGA_DIR"""
import os
import struct
import sys


def segment(marker, body):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body


def restart_jpeg():
    """16x16 grey, four flat blocks, a restart marker after each but the
    last. Each block is the DC code 0 (no change) and the AC code EOB, one
    bit each; the byte is filled with 1 bits before each marker."""
    dqt = segment(0xDB, b"\x00" + b"\x01" * 64)
    sof = segment(0xC0, b"\x08" + struct.pack(">HH", 16, 16) + b"\x01" + b"\x01\x11\x00")
    one_code = b"\x01" + b"\x00" * 15 + b"\x00"  # one code of 1 bit, for symbol 0
    dht = segment(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    dri = segment(0xDD, struct.pack(">H", 1))
    sos = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    data = b"\x3f\xff\xd0\x3f\xff\xd1\x3f\xff\xd2\x3f"
    return b"\xff\xd8" + dqt + sof + dht + dri + sos + data + b"\xff\xd9"


def mirrored_tga():
    """3x2, 16 bits a pixel (5 bits each of red, green, blue), rows top
    first and right to left (descriptor 0x30)."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 3, 2, 16, 0x30)
    pixels = [0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x4210]
    return header + b"".join(struct.pack("<H", p) for p in pixels)


def main():
    jpeg_dir, tga_dir = sys.argv[1:3]
    with open(os.path.join(jpeg_dir, "tiny_restart.jpg"), "wb") as f:
        f.write(restart_jpeg())
    with open(os.path.join(tga_dir, "bits16_mirrored.tga"), "wb") as f:
        f.write(mirrored_tga())


if __name__ == "__main__":
    main()
