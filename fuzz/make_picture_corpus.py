#!/usr/bin/env python3
"""Writes fuzz/corpus/picture/: small hand-made WPG files, one or two per
record kind of versions 1 and 2, and an OLE2 container holding one. Run it
from the project root after changing it, and commit both."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "picture")


def w(*words):
    return b"".join(struct.pack("<h" if v < 0 else "<H", v) for v in words)


def d(*dwords):
    return b"".join(struct.pack("<i", v) for v in dwords)


def length(n):
    return bytes([n]) if n < 0xFF else b"\xff" + struct.pack("<H", n)


def header(major):
    return b"\xffWPC" + d(16) + bytes([1, 0x16, major, 0]) + w(0, 0)


def r1(t, data):
    return bytes([t]) + length(len(data)) + data


def v1(*records):
    return header(1) + r1(0x0F, b"\x01\x00" + w(1000, 800)) + b"".join(records) + r1(0x10, b"")


def r2(cls, t, ext, data):
    return bytes([cls, t]) + length(ext) + length(len(data)) + data


def v2(*records):
    start = r2(4, 0x01, 1, w(1200, 1200) + b"\x00" + w(0, 0, 1000, 800, 0, 0, 1000, 800, 0))
    page = r2(3, 0x31, 0, b"\x00\xff\xff\xff\x00")
    return header(2) + start + page + b"".join(records) + r2(4, 0x02, 0, b"")


def points(*xy):
    return w(len(xy) // 2, *xy)


TRANSFORM = r1(0x2E, w(0x1F, 0) + d(0x20000, 0x10000, 0, 0) + w(0) + d(100) + w(0) + d(50) + bytes(8))

SEEDS = {
    "v1-shapes.wpg": v1(
        r1(0x0E, w(0, 2) + b"\x00\x00\x00\xff\x00\x00"),
        r1(0x01, b"\x01\x01"), r1(0x02, b"\x01\x00" + w(14)),
        r1(0x08, points(0, 0, 100, 0, 0, 100)), r1(0x06, points(0, 0, 50, 50, 90, 10)),
        r1(0x05, w(0, 0, 10, 10)), r1(0x07, w(10, 10, 40, 20))),
    "v1-curves.wpg": v1(
        TRANSFORM, r1(0x09, w(50, 50, 20, 10, 0, 0, 360, 2)),
        r1(0x09, w(50, 50, 20, 10, 90, 30, 200, 0)),
        r1(0x1F, points(0, 0, 0, 100, 100, 100, 100, 0)),
        r1(0x13, d(0) + points(0, 0, 0, 100, 100, 100, 100, 0))),
    "v1-wrappers.wpg": v1(
        r1(0x33, b"\x01\x02"), r1(0x28, w(33)),
        r1(0x15, d(30) + w(0, 0, 0, 100, 100)),
        r1(0x2F, TRANSFORM + r1(0x08, points(0, 0, 10, 10, 20, 0)) + r1(0x30, b"")),
        r1(0x08, points(100, 50, 120, 60, 140, 50)), r1(0x31, b""),
        r1(0x11, b"%!PS"), r1(0x3A, b"\x01\x02")),
    "v1-bitmap1.wpg": header(1) + r1(0x0F, b"\x01\x00" + w(8, 2)) +
        r1(0x0B, w(8, 2, 1, 75, 75) + b"\x81\xf0\x00\x01") + r1(0x10, b""),
    "v1-bitmap2.wpg": v1(
        r1(0x14, w(0, 100, 100, 300, 300) + w(4, 3, 4, 75, 75) + b"\x82\x12\x80\x02\x00\x01"),
        r1(0x14, w(0, 0, 0, 50, 50) + w(3, 1, 8, 75, 75) + b"\x03\x01\x02\x03")),
    "v2-shapes.wpg": v2(
        r2(4, 0x25, 0, b"\xff\x00\x00\x00"), r2(4, 0x2B, 0, w(20, 20)), r2(4, 0x29, 0, w(3)),
        r2(4, 0x2E, 0, b"\x03"), r2(4, 0x31, 0, b"\x00\x00\x80\x00\x00"),
        r2(4, 0x15, 0, w(0xE000) + points(0, 0, 100, 0, 100, 100)),
        r2(4, 0x16, 0, w(0x8000) + points(0, 0, 50, 80, 100, 0)),
        r2(4, 0x17, 0, w(0x8000, 2) + w(0, 0, 0, 0, 10, 0, 20, 10, 30, 10, 40, 10)),
        r2(4, 0x18, 0, w(0xE000) + w(10, 10, 200, 100, 20, 20)),
        r2(4, 0x19, 0, w(0xA000) + w(500, 400, 100, 50, 0, 0, 0, 0, 0)),
        r2(4, 0x19, 0, w(0xA000) + w(500, 400, 100, 50, 600, 400, 500, 450, 0))),
    "v2-groups.wpg": v2(
        r2(4, 0x20, 2, w(0x0002, 0) + d(100) + w(0) + d(0) + w(0, 0, 10, 10)),
        r2(4, 0x1A, 2, w(0x6022, 5) + w(0) + d(5) + w(0) + d(0)),
        r2(4, 0x15, 0, w(0) + points(0, 0, 50, 0, 50, 50)),
        r2(4, 0x17, 0, w(0, 1) + w(0, 0, 10, 10, 20, 20)),
        r2(4, 0x15, 0, w(0x801C) + d(0x10000 * 30) + d(0xE000, 0xE000, 0x2000, -0x2000) + points(0, 0, 9, 9))),
    "v2-gradient.wpg": v2(
        r2(4, 0x2F, 0, d(90 << 16) + w(0, 0) + b"\x40"),
        r2(4, 0x31, 0, b"\x01" + w(2) + b"\xff\x00\x00\x00\x00\x00\xff\x00" + w(1)),
        r2(4, 0x15, 0, w(0x6000) + points(0, 0, 100, 0, 100, 100, 0, 100))),
    "v2-bitmap.wpg": v2(
        r2(4, 0x1B, 2, w(0) + w(0, 0, 400, 300) + w(75, 75)),
        r2(4, 0x0C, 0, w(0, 2) + b"\x00\x00\x00\x00\xff\xff\xff\x00"),
        r2(4, 0x0E, 0, w(4, 3) + b"\x04\x01\x7d\x01\x03\x00\x01\x00\x01\x7e\x7f\x03\xfe\x00"),
        r2(4, 0x1B, 2, w(0) + w(0, 0, 40, 30) + w(75, 75)),
        r2(4, 0x0C, 0, w(0, 2) + b"\x00\x00\x00\x00\xff\xff\xff\x00"),
        r2(4, 0x0E, 0, w(16, 2) + b"\x01\x01\x7d\x01\x81\xaa\xfd\x00\xff\x01")),
    "v2-bitmap24.wpg": v2(
        r2(4, 0x1B, 1, w(0) + w(0, 0, 20, 10) + w(75, 75)),
        r2(4, 0x0E, 0, w(2, 1) + b"\x08\x00\x7d\x01" + bytes([1, 2, 3, 4, 5, 6]))),
    "v2-text.wpg": v2(
        r2(4, 0x1C, 1, w(0, 0) + w(100, 200) + b"\x01\x03" + d(0)),
        r2(4, 0x0F, 0, b"\xd4\x1a\x13\x00" + w(0, 0, 0, 0x258) + b"H\x00i\x00\x13\x00\xd4" + b"Hello")),
}


def container(stream):
    """A compound file: sector 0 the allocation table, 1 the directory,
    the stream from sector 2; cutoff 16 so the stream uses ordinary sectors."""
    sectors = (len(stream) + 511) // 512
    hdr = bytearray(512)
    hdr[0:8] = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
    hdr[0x18:0x20] = b"\x3e\x00\x03\x00\xfe\xff\x09\x00"
    hdr[0x20] = 6
    struct.pack_into("<IIIIIIII", hdr, 0x2C, 1, 1, 0, 16, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    for i in range(109):
        struct.pack_into("<I", hdr, 0x4C + 4 * i, 0 if i == 0 else 0xFFFFFFFF)
    fat = [0xFFFFFFFD, 0xFFFFFFFE] + [3 + i if i + 1 < sectors else 0xFFFFFFFE for i in range(sectors)]
    fat += [0xFFFFFFFF] * (128 - len(fat))
    directory = bytearray(512)
    directory[66] = 5
    struct.pack_into("<I", directory, 116, 0xFFFFFFFE)
    directory[128 + 66] = 2
    struct.pack_into("<II", directory, 128 + 116, 2, len(stream))
    body = stream + bytes(sectors * 512 - len(stream))
    return bytes(hdr) + struct.pack("<128I", *fat) + bytes(directory) + body


def mini_container(stream):
    """The same with the stream in 64-byte mini sectors: sector 2 the mini
    allocation table, the root entry's stream (the mini sectors) from 3."""
    minis = (len(stream) + 63) // 64
    root_sectors = (minis * 64 + 511) // 512
    hdr = bytearray(512)
    hdr[0:8] = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
    hdr[0x1A] = 3
    hdr[0x1E] = 9
    hdr[0x20] = 6
    struct.pack_into("<IIIIIIII", hdr, 0x2C, 1, 1, 0, 4096, 2, 1, 0xFFFFFFFE, 0)
    for i in range(109):
        struct.pack_into("<I", hdr, 0x4C + 4 * i, 0 if i == 0 else 0xFFFFFFFF)
    fat = [0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE] + [4 + i if i + 1 < root_sectors else 0xFFFFFFFE
                                                  for i in range(root_sectors)]
    fat += [0xFFFFFFFF] * (128 - len(fat))
    mini_fat = [i + 1 if i + 1 < minis else 0xFFFFFFFE for i in range(minis)]
    mini_fat += [0xFFFFFFFF] * (128 - len(mini_fat))
    directory = bytearray(512)
    directory[66] = 5
    struct.pack_into("<II", directory, 116, 3, minis * 64)
    directory[128 + 66] = 2
    struct.pack_into("<II", directory, 128 + 116, 0, len(stream))
    body = stream + bytes(root_sectors * 512 - len(stream))
    return bytes(hdr) + struct.pack("<128I", *fat) + bytes(directory) + struct.pack("<128I", *mini_fat) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = dict(SEEDS)
    seeds["ole2-container.wpg"] = container(SEEDS["v2-shapes.wpg"] + bytes(600))
    seeds["ole2-mini.wpg"] = mini_container(SEEDS["v1-curves.wpg"])
    for name, data in sorted(seeds.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
