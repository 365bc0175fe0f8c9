#!/usr/bin/env python3
"""wpg info, check and decode on WPG files that are not one version-1 bitmap:
drawings of version 1 and 2, bitmaps placed in a drawing, damaged records.
Small hand-made files, then every real file of ../shared/realwpg when the
folder is there (its files are read from there, never copied into the
project).

usage: test_picture_files.py WPG [REAL_WPG_FOLDER]"""
import json
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

import interop_case
from wpg_bytes import END, HEADER, spread_palette, start_record, wpg_file

REAL_FOLDER = None


def w(*words):
    return b"".join(struct.pack("<h" if v < 0 else "<H", v) for v in words)


def r1(record_type, data):
    return bytes([record_type, len(data)]) + data


def r2(cls, record_type, extension, data):
    return bytes([cls, record_type, extension, len(data)]) + data


HEADER2 = HEADER[:10] + b"\x02" + HEADER[11:]

# Version 1, 1200 x 600 units (1 x 0.5 inch): a red polygon, a curved
# polygon, an ellipse moved by a transformation record, and a record type
# the reader does not know.
DRAWING1 = (HEADER + start_record(1200, 600) + r1(0x01, b"\x01\x0c") + r1(0x02, b"\x01\x00" + w(14)) +
            r1(0x08, w(3, 100, 100, 600, 100, 100, 500)) +
            r1(0x1F, w(4, 700, 100, 700, 500, 1100, 500, 1100, 100)) +
            r1(0x2E, w(0x1F, 0) + struct.pack("<iiii", 0x10000, 0x10000, 0, 0) + w(0) +
               struct.pack("<i", 300) + w(0) + struct.pack("<i", 0) + bytes(8)) +
            r1(0x09, w(100, 300, 80, 80, 0, 0, 360, 2)) + r1(0x3A, b"\x01\x02\x03") + END)

# Version 2, 2400 x 1200 units: a framed and filled polyline in a group that
# moves it, and an 8-bit bitmap of 4 x 2 with its palette and compressed rows.
DRAWING2 = (HEADER2 + r2(4, 0x01, 0, w(1200, 1200) + b"\x00" + w(0, 0, 2400, 1200, 0, 0, 2400, 1200, 0)) +
            r2(4, 0x25, 0, b"\x00\x00\xff\x00") + r2(4, 0x31, 0, b"\x00\x00\xff\x00\x00") +
            r2(4, 0x20, 1, w(0x0002, 0) + struct.pack("<i", 100) + w(0) + struct.pack("<i", 0) + w(0, 0, 10, 10)) +
            r2(4, 0x15, 0, w(0xE000, 3, 0, 0, 1000, 0, 0, 1000)) +
            r2(4, 0x1B, 2, w(0, 1200, 0, 2400, 600, 75, 75)) +
            r2(4, 0x0C, 0, w(0, 2) + b"\x00\x00\x00\x00\xff\xff\xff\x00") +
            r2(4, 0x0E, 0, w(4, 2) + b"\x04\x01\x7d\x01\x03\x00\x01\x00\x01\xfe\x00") +
            r2(4, 0x02, 0, b""))

# A version-1 drawing whose polygon claims more points than it holds.
DAMAGED = HEADER + start_record(100, 100) + r1(0x08, w(9, 0, 0, 10, 10)) + END


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


def png_pixels(data):
    """RGB rows of an 8-bit RGB PNG with filter 0 on every row."""
    width, height = png_size(data)
    chunks, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(chunks)
    stride = 1 + 3 * width
    assert all(raw[y * stride] == 0 for y in range(height)), "a filtered row"
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


class PictureFiles(interop_case.ToolTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        files = {"drawing1.wpg": DRAWING1, "drawing2.wpg": DRAWING2, "damaged.wpg": DAMAGED,
                 "bitmap.wpg": wpg_file(4, 2, 8, [4, 1, 2, 3, 4, 0x84, 5], spread_palette(256))}
        for name, data in files.items():
            with open(os.path.join(cls.dir, name), "wb") as f:
                f.write(data)

    def test_info_describes_drawings(self):
        out = self.wpg_ok("info", self.path("drawing1.wpg"), self.path("drawing2.wpg"))
        lines = out.splitlines()
        self.assertIn("WPG version 1, 1.00x0.50 in, 3 drawing objects, 0 texts, 0 bitmaps", lines[0])
        self.assertIn("WPG version 2, 2.00x1.00 in, 1 drawing object, 0 texts, 1 bitmap: 4x2 8-bit", lines[1])
        entries = json.loads(self.wpg_ok("info", "--json", self.path("drawing2.wpg"), self.path("bitmap.wpg")))
        self.assertEqual((entries[0]["version"], entries[0]["drawingObjects"], entries[0]["texts"]), (2, 1, 0))
        self.assertEqual(entries[0]["bitmaps"], [{"width": 4, "height": 2, "bitsPerPixel": 8}])
        self.assertEqual((entries[0]["pageWidthInches"], entries[0]["pageHeightInches"]), (2.0, 1.0))
        # A file the module reads keeps its fields and gains the picture's.
        self.assertEqual((entries[1]["width"], entries[1]["bitsPerPixel"], entries[1]["version"]), (4, 8, 1))
        out = self.wpg_ok("info", "-v", self.path("drawing1.wpg"))
        self.assertIn("skipped: record 0x3A at", out)

    def test_check_names_the_damaged_record(self):
        status, out, _ = self.wpg("check", self.path("drawing1.wpg"), self.path("drawing2.wpg"),
                                  self.path("damaged.wpg"))
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertIn(": ok (version 1, 1.00x0.50 in", lines[0])
        self.assertIn(": ok (version 2, 2.00x1.00 in", lines[1])
        self.assertIn("damaged.wpg: record 0x08 at 24: point count runs past the record", lines[2])
        entries = json.loads(self.wpg("check", "--json", self.path("drawing2.wpg"), self.path("damaged.wpg"))[1])
        self.assertEqual([e["status"] for e in entries], ["ok", "damaged"])
        self.assertEqual(entries[0]["bitmapRows"][0]["rows"], 2)
        self.assertEqual(entries[0]["bitmapRows"][0]["bytesLeftOver"], 0)

    def test_decode_draws_the_whole_picture(self):
        svg = self.path("drawing1.svg")
        out = self.wpg_ok("decode", "-v", self.path("drawing1.wpg"), svg)
        self.assertIn("drawn as SVG", out)
        self.assertIn("skipped: record 0x3A", out)
        root = ElementTree.parse(svg).getroot()
        self.assertTrue(root.tag.endswith("svg"))
        self.assertEqual(root.get("viewBox").split(), ["0", "0", "1200", "600"])
        for arguments, size in (([], (96, 48)), (["--dpi", "192"], (192, 96)), (["--size", "50x40"], (50, 40))):
            with self.subTest(arguments=arguments):
                png = self.path("drawing1.png")
                self.wpg_ok("decode", *arguments, self.path("drawing1.wpg"), png)
                with open(png, "rb") as f:
                    self.assertEqual(png_size(f.read()), size)
        # The red polygon's inside is red, the page outside it white.
        png = self.path("drawing1.png")
        self.wpg_ok("decode", self.path("drawing1.wpg"), png)
        with open(png, "rb") as f:
            width, height, rows = png_pixels(f.read())
        self.assertEqual(rows[30][3 * 16:3 * 16 + 3], b"\xff\x00\x00")  # page (200, 375): inside
        self.assertEqual(rows[5][3 * 60:3 * 60 + 3], b"\xff\xff\xff")   # above the shapes
        for name, magic in (("drawing2.bmp", b"BM"), ("drawing2.ppm", b"P6")):
            with self.subTest(name):
                self.wpg_ok("decode", self.path("drawing2.wpg"), self.path(name))
                with open(self.path(name), "rb") as f:
                    self.assertEqual(f.read(2), magic)

    def test_one_version1_bitmap_keeps_the_module_path(self):
        out = self.wpg_ok("decode", "-v", self.path("bitmap.wpg"), self.path("bitmap.png"))
        self.assertIn("4x2, 8-bit, as PNG", out)
        out = self.wpg_ok("decode", "-v", self.path("bitmap.wpg"), self.path("bitmap.svg"))
        self.assertIn("drawn as SVG", out)
        # A bitmap larger than the picture reader takes (4 MB) is streamed by
        # the module all the same: 2000 x 2200 8-bit, each row sixteen
        # literal runs of 125 bytes.
        width, height = 2000, 2200
        row = b"".join(bytes([125]) + bytes((x * 7 + k) % 256 for x in range(125)) for k in range(16))
        with open(self.path("large.wpg"), "wb") as f:
            f.write(wpg_file(width, height, 8, row * height, spread_palette(256)))
        self.assertGreater(os.path.getsize(self.path("large.wpg")), 4 << 20)
        out = self.wpg_ok("decode", "-v", self.path("large.wpg"), self.path("large.png"))
        self.assertIn("2000x2200, 8-bit, as PNG", out)
        with open(self.path("large.png"), "rb") as f:
            self.assertEqual(png_size(f.read(24)), (width, height))

    def test_decode_refusals(self):
        status, _, err = self.wpg("decode", self.path("drawing1.wpg"), self.path("drawing1.pgm"))
        self.assertEqual(status, 1)
        self.assertIn("a drawing is written as PNG, BMP, PPM or SVG, not PGM", err)
        self.assertFalse(os.path.exists(self.path("drawing1.pgm")))


class RealFiles(interop_case.ToolTest):
    """Every real file: info and check describe it, decode draws it as SVG
    and as PNG."""

    def files(self):
        if not REAL_FOLDER or not os.path.isdir(REAL_FOLDER):
            self.skipTest("no folder of real WPG files")
        return sorted(os.path.join(REAL_FOLDER, n) for n in os.listdir(REAL_FOLDER) if n.endswith(".wpg"))

    def test_info_and_check(self):
        files = self.files()
        entries = json.loads(self.wpg_ok("info", "--json", *files))
        self.assertEqual(len(entries), len(files))
        for entry in entries:
            self.assertNotIn("error", entry)
            self.assertIn(entry["version"], (1, 2))
        status, out, _ = self.wpg("check", *files)
        for path, line in zip(files, out.splitlines()):
            with self.subTest(os.path.basename(path)):
                # Every bitmap's rows end on its record's last byte, the
                # row-repeat code (00 n: n rows in all) included.
                self.assertIn(": ok (", line)

    def test_decode_to_svg_and_png(self):
        for path in self.files():
            name = os.path.splitext(os.path.basename(path))[0]
            with self.subTest(name):
                self.wpg_ok("decode", path, self.path(name + ".svg"))
                ElementTree.parse(self.path(name + ".svg"))
                self.wpg_ok("decode", path, self.path(name + ".png"))
                with open(self.path(name + ".png"), "rb") as f:
                    width, height = png_size(f.read())
                self.assertGreater(width * height, 0)
                os.remove(self.path(name + ".svg"))
                os.remove(self.path(name + ".png"))


if __name__ == "__main__":
    if len(sys.argv) > 2:
        REAL_FOLDER = sys.argv.pop(2)
    interop_case.main()
