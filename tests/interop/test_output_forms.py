#!/usr/bin/env python3
"""Every form a decode writes (PNG with a palette or grey, BMP with a colour
table, PBM/PGM/PPM, and 24-bit with --format rgb), read back by ImageMagick
to the pixels the file holds, which libwpg reads too where its rules are the
module's. A file whose rows fail partway leaves no output in any form, and a
tall picture decodes under an address-space limit far below its size."""
import os
import random
import shutil
import struct
import subprocess
import zlib

import interop_case
import readers
from coded_rows import coded_rows, repeated
from wpg_bytes import END, grey_palette, spread_palette, wpg_file

WIDTH, HEIGHT = 13, 5  # odd, so that the last byte of a 1- or 4-bit row is part used
DPI = (300, 150)
BLACK_WHITE = [(0, 0, 0), (255, 255, 255)]
RED_BLUE = [(255, 0, 0), (0, 0, 255)]  # the module reads it as white, black
OTHER_GREYS = [(v, v, v) for v in (0, 200, 30, 90, 255, 17, 60, 120, 240, 7, 99, 180, 45, 150, 210, 80)]

# name, depth, colour map, the colours the module makes of it, and what each
# output is: PNG (colour type, bit depth), BMP bits, natural PNM magic.
PICTURES = [
    ("1-bit black white", 1, BLACK_WHITE, BLACK_WHITE, (0, 1), 1, b"P4"),
    ("1-bit white black", 1, RED_BLUE, [(255, 255, 255), (0, 0, 0)], (0, 1), 1, b"P4"),
    ("4-bit colour", 4, spread_palette(16), spread_palette(16), (3, 4), 4, b"P6"),
    ("4-bit grey scale", 4, grey_palette(16), grey_palette(16), (0, 4), 4, b"P5"),
    ("4-bit other greys", 4, OTHER_GREYS, OTHER_GREYS, (0, 8), 4, b"P5"),
    ("8-bit colour", 8, spread_palette(256), spread_palette(256), (3, 8), 8, b"P6"),
    ("8-bit grey scale", 8, grey_palette(256), grey_palette(256), (0, 8), 8, b"P5"),
    ("8-bit grey descending", 8, grey_palette(256)[::-1], grey_palette(256)[::-1], (0, 8), 8, b"P5"),
]

# extension, --format rgb: what each output is, from a picture's entry.
OUTPUTS = [
    ("png", False, lambda png, bmp, pnm: ("png",) + png),
    ("bmp", False, lambda png, bmp, pnm: ("bmp", bmp)),
    ("pnm", False, lambda png, bmp, pnm: ("pnm", pnm)),
    ("ppm", False, lambda png, bmp, pnm: ("pnm", b"P6")),
    ("pgm", False, lambda png, bmp, pnm: ("pnm", b"P5")),
    ("png", True, lambda png, bmp, pnm: ("png", 2, 8)),
    ("bmp", True, lambda png, bmp, pnm: ("bmp", 24)),
    ("pnm", True, lambda png, bmp, pnm: ("pnm", b"P6")),
]


def indices(width, height, depth):
    return [[(x * 3 + y * 5) % (1 << depth) for x in range(width)] for y in range(height)]


def luminance(c):
    return (299 * c[0] + 587 * c[1] + 114 * c[2] + 500) // 1000


def form_of(data):
    """What a file the tool wrote says it is."""
    if data.startswith(b"\x89PNG"):
        _, _, bits, color_type = struct.unpack(">IIBB", data[16:26])
        return ("png", color_type, bits)
    if data.startswith(b"BM"):
        return ("bmp", struct.unpack_from("<H", data, 28)[0])
    return ("pnm", data[:2])


def png_rows(data):
    """The inflated contents of a PNG's IDAT chunks."""
    stream, at = bytearray(), 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        if kind == b"IDAT":
            stream += data[at + 8:at + 8 + length]
        at += 12 + length
    return zlib.decompress(bytes(stream))


def resolution(path):
    result = readers.run([readers.CONVERT, path, "-units", "PixelsPerInch", "-format", "%x %y", "info:"],
                         env=readers.MAGICK_ENV)
    return tuple(round(float(v)) for v in result.stdout.split())


class OutputForms(interop_case.ToolTest):
    def make(self, name, depth, colors):
        rows = indices(WIDTH, HEIGHT, depth)
        coded, _ = coded_rows(rows, depth)
        path = self.path(name.replace(" ", "_") + ".wpg")
        with open(path, "wb") as f:
            f.write(wpg_file(WIDTH, HEIGHT, depth, coded, colors, dpi=DPI))
        return path, rows

    def check_png(self, path):
        if shutil.which("pngcheck"):
            result = readers.run(["pngcheck", path])
            self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))

    def test_every_form_reads_back_to_the_same_pixels(self):
        for name, depth, colors, made, png, bmp, pnm in PICTURES:
            path, rows = self.make(name, depth, colors)
            rgb = b"".join(bytes(made[i]) for row in rows for i in row)
            grey = b"".join(bytes([luminance(made[i])] * 3) for row in rows for i in row)
            if depth != 1 or colors == BLACK_WHITE:
                # libwpg takes any 1-bit map as black and white.
                self.assertEqual(readers.libwpg(path), (WIDTH, HEIGHT, rgb), name + ": libwpg")
            for extension, as_rgb, expected_form in OUTPUTS:
                with self.subTest(name, output=extension, rgb=as_rgb):
                    out = self.path("%s%s.%s" % (name.replace(" ", "_"), "-rgb" if as_rgb else "", extension))
                    arguments = ["decode", path, out] + (["--format", "rgb"] if as_rgb else [])
                    self.wpg_ok(*arguments)
                    with open(out, "rb") as f:
                        self.assertEqual(form_of(f.read()), expected_form(png, bmp, pnm))
                    expected = grey if extension == "pgm" else rgb
                    self.assertEqual(readers.magick(out), (WIDTH, HEIGHT, expected))
                    if extension == "png":
                        self.check_png(out)
                    if extension in ("png", "bmp"):
                        self.assertEqual(resolution(out), DPI)

    def test_pbm_holds_one_bit_pictures_only(self):
        path, rows = self.make("pbm 1-bit", 1, RED_BLUE)
        self.wpg_ok("decode", path, self.path("out.pbm"))
        white_black = b"".join(b"\xff\xff\xff" if i == 0 else b"\0\0\0" for row in rows for i in row)
        self.assertEqual(readers.magick(self.path("out.pbm")), (WIDTH, HEIGHT, white_black))
        path, _ = self.make("pbm 4-bit", 4, spread_palette(16))
        status, _, err = self.wpg("decode", path, self.path("four.pbm"))
        self.assertEqual(status, 1)
        self.assertIn("PBM holds black and white only", err)
        self.assertFalse(os.path.exists(self.path("four.pbm")))

    def test_rows_failing_partway_leave_no_output(self):
        # Taller than a BMP block and a PNG chunk, so that every writer has
        # written part of its file when the rows fail.
        width, height, failing = 1000, 3000, 2500
        rows = [[(x + y) % 256 for x in range(width)] for y in range(height)]
        coded, starts = coded_rows(rows, 8)
        whole = wpg_file(width, height, 8, coded, spread_palette(256))
        rows_at = len(whole) - len(END) - len(coded)
        overrun = bytearray(coded)
        overrun[starts[failing]] = 0x7F  # a literal run of 127 where 8 bytes of the row are left
        overrun[starts[failing] + 1:starts[failing] + 128] = bytes(127)
        for overrun_row in range(failing + 1, failing + 3):
            overrun[starts[overrun_row]:starts[overrun_row] + 1] = bytes([1])
        files = {
            "cut": (whole[:rows_at + starts[failing] + 40], "row %d of %d" % (failing, height)),
            "overrun": (whole[:rows_at] + bytes(overrun) + END, "runs past the row's end"),
        }
        for kind, (data, words) in files.items():
            path = self.path(kind + ".wpg")
            with open(path, "wb") as f:
                f.write(data)
            for extension, as_rgb in (("png", False), ("bmp", False), ("pnm", False), ("pgm", False),
                                      ("png", True), ("bmp", True)):
                with self.subTest(kind, output=extension, rgb=as_rgb):
                    out_dir = self.path("failed-%s-%s-%s" % (kind, extension, as_rgb))
                    os.mkdir(out_dir)
                    target = os.path.join(out_dir, "out." + extension)
                    with open(target, "wb") as f:
                        f.write(b"kept")
                    status, _, err = self.wpg("decode", path, target, *(["--format", "rgb"] if as_rgb else []))
                    self.assertEqual(status, 1)
                    self.assertIn(words, err)
                    self.assertEqual(os.listdir(out_dir), ["out." + extension])
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), b"kept")

    def test_a_write_failing_partway_leaves_no_output(self):
        # Files may grow to 1 MB only (prlimit --fsize; SIGXFSZ stays
        # ignored, as Python leaves it, so the write fails with EFBIG): the
        # writer's thread fails well into the rows.
        if not shutil.which("prlimit"):
            self.skipTest("prlimit is not installed")
        width, height = 2000, 2000
        rng = random.Random(3)
        rows = [rng.randbytes(width) for _ in range(height)]  # noise, which deflate cannot shrink
        path = self.path("large.wpg")
        with open(path, "wb") as f:
            f.write(wpg_file(width, height, 8, coded_rows(rows, 8)[0], spread_palette(256)))
        for extension in ("png", "bmp", "pnm"):
            with self.subTest(extension):
                out_dir = self.path("full-" + extension)
                os.mkdir(out_dir)
                result = subprocess.run(["prlimit", "--fsize=%d" % (1 << 20), "--", interop_case.TOOL, "decode",
                                         path, os.path.join(out_dir, "out." + extension)],
                                        capture_output=True, timeout=60, restore_signals=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"File too large", result.stderr)
                self.assertEqual(os.listdir(out_dir), [])

    def test_a_tall_picture_decodes_in_little_memory(self):
        # 20000x20000 at 1 bit: 50 MB packed, 400 MB as one index a pixel.
        # The tool runs in about 8 MB of address space; holding the picture
        # would need far more than the limit.
        if not shutil.which("prlimit"):
            self.skipTest("prlimit is not installed")
        width = height = 20000
        row = repeated(0x5A, width // 8)
        path = self.path("tall.wpg")
        with open(path, "wb") as f:
            f.write(wpg_file(width, height, 1, row * height, BLACK_WHITE))
        limit = ["prlimit", "--as=%d" % (32 << 20), "--"]
        for extension in ("pbm", "png", "bmp"):
            with self.subTest(extension):
                out = self.path("tall." + extension)
                result = subprocess.run(limit + [interop_case.TOOL, "decode", path, out],
                                        capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                with open(out, "rb") as f:
                    data = f.read()
                os.remove(out)
                if extension == "pbm":
                    self.assertEqual(data, b"P4\n20000 20000\n" + b"\xa5" * (width // 8 * height))
                elif extension == "bmp":
                    self.assertEqual(len(data), 14 + 40 + 8 + width // 8 * height)
                    self.assertEqual(data[-2500:], b"\x5a" * 2500)
                else:
                    self.assertEqual(form_of(data), ("png", 0, 1))
                    self.assertEqual(png_rows(data), (b"\0" + b"\x5a" * (width // 8)) * height)
        result = subprocess.run(limit + [interop_case.TOOL, "check", path], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertIn(b"ok (20000x20000, 1-bit)", result.stdout)


if __name__ == "__main__":
    interop_case.main()
