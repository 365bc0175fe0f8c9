#!/usr/bin/env python3
"""The inputs encode reads, each made by ImageMagick (or by hand where it
writes no such file), encoded, decoded back and compared with ImageMagick's
reading of the input laid over white; damaged inputs named with a clear
message; the standard input and output; --grey and --colors; and a tall
1-bit image encoded under a hard memory limit, which fails if the tool holds
the image whole."""
import os
import struct
import subprocess
import zlib

import interop_case
import readers

SOURCE = os.path.dirname(os.path.dirname(readers.HERE))
BMP_CORPUS = os.path.join(SOURCE, "fuzz", "corpus", "bmp_reader")
CORPUS = os.path.join(SOURCE, "fuzz", "corpus")


def corpus_file(reader, name):
    with open(os.path.join(CORPUS, reader, name), "rb") as f:
        return f.read()


def taller_jpeg(data, extra):
    """data with its frame header's height raised by extra."""
    at = data.index(b"\xff\xc0") + 5
    height = struct.unpack(">H", data[at:at + 2])[0]
    return data[:at] + struct.pack(">H", height + extra) + data[at + 2:]


def colour_image(width, height):
    """Blocks of 12 colours, and a few odd pixels: exact at 4 and 8 bits."""
    palette = [((i * 67) % 256, (i * 151 + 30) % 256, (i * 29 + 200) % 256) for i in range(12)]
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(palette[(x // 5 + y // 3 + (x * y) % 7) % 12])
    return pixels


# name, ImageMagick options before the output, output name; the source is
# the 12-colour image (its grey or black and white forms where the options
# say so).
MADE = [
    ("png-rgb", [], "png-rgb.png"),
    ("png-rgb16", ["-depth", "16"], "png-rgb16.png"),
    ("png-rgba", ["-alpha", "set", "-channel", "A", "-fx", "(i%3)/2", "+channel"], "png-rgba.png"),
    ("png-palette8", ["-define", "png:color-type=3"], "png-palette8.png"),
    ("png-palette4", ["-define", "png:color-type=3", "-define", "png:bit-depth=4"], "png-palette4.png"),
    ("png-palette-trns", ["-transparent", "#000000", "-define", "png:color-type=3"], "png-palette-trns.png"),
    ("png-grey1", ["-monochrome", "-define", "png:bit-depth=1", "-define", "png:color-type=0"], "png-grey1.png"),
    ("png-grey2", ["-colorspace", "gray", "-define", "png:bit-depth=2", "-define", "png:color-type=0"], "png-grey2.png"),
    ("png-grey4", ["-colorspace", "gray", "-define", "png:bit-depth=4", "-define", "png:color-type=0"], "png-grey4.png"),
    ("png-grey8", ["-colorspace", "gray", "-define", "png:color-type=0"], "png-grey8.png"),
    ("png-grey16", ["-colorspace", "gray", "-depth", "16", "-define", "png:color-type=0"], "png-grey16.png"),
    ("png-grey-alpha", ["-colorspace", "gray", "-alpha", "set", "-channel", "A", "-fx", "(j%2)/1.5", "+channel",
                        "-define", "png:color-type=4"], "png-grey-alpha.png"),
    ("png-interlaced", ["-interlace", "PNG"], "png-interlaced.png"),
    ("bmp-1", ["-monochrome", "-type", "bilevel"], "bmp-1.bmp"),
    ("bmp-4", ["-type", "palette", "-compress", "none", "-colors", "12"], "bmp-4.bmp"),
    ("bmp-rle8", ["-type", "palette", "-compress", "RLE"], "bmp-rle8.bmp"),
    ("bmp3-rle8", ["-type", "palette", "-compress", "RLE"], "BMP3:bmp3-rle8.bmp"),
    ("bmp-24", ["-type", "truecolor"], "bmp-24.bmp"),
    ("bmp-32-alpha", ["-alpha", "set", "-channel", "A", "-fx", "(i%3)/2", "+channel"], "bmp-32-alpha.bmp"),
    ("bmp-os2", [], "BMP2:bmp-os2.bmp"),
    ("pbm-p1", ["-monochrome", "-compress", "none"], "pbm-p1.pbm"),
    ("pgm-p2", ["-colorspace", "gray", "-compress", "none"], "pgm-p2.pgm"),
    ("ppm-p3", ["-compress", "none"], "ppm-p3.ppm"),
    ("pbm-p4", ["-monochrome"], "pbm-p4.pbm"),
    ("pgm-p5", ["-colorspace", "gray"], "pgm-p5.pgm"),
    ("ppm-p6-16", ["-depth", "16"], "ppm-p6-16.ppm"),
    ("pam-rgb", [], "pam-rgb.pam"),
    ("pam-rgba", ["-alpha", "set", "-channel", "A", "-fx", "(i%3)/2", "+channel"], "pam-rgba.pam"),
    ("pam-grey", ["-colorspace", "gray"], "pam-grey.pam"),
    ("gif-interlaced", ["-interlace", "GIF"], "gif-interlaced.gif"),
    ("gif-transparent", ["-transparent", "#000000"], "gif-transparent.gif"),
    ("pam-bw", ["-monochrome"], "pam-bw.pam"),
]

# Written by fuzz/make_reader_corpus_bmp.py: forms ImageMagick does not write.
HANDMADE = ["rle4.bmp", "bits16_topdown.bmp"]


def magick_over_white(path, *options):
    """ImageMagick's reading of an image, laid over white, as (w, h, RGB)."""
    result = readers.run([readers.CONVERT, path, *options, "+repage", "-background", "white", "-flatten", "-depth", "8",
                          "ppm:-"], env=readers.MAGICK_ENV)
    if result.returncode != 0:
        raise readers.ReaderFailed(result.stderr.decode(errors="replace"))
    return readers.parse_ppm(result.stdout)


def largest_difference(a, b):
    return max(abs(x - y) for x, y in zip(a, b)) if a else 0


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def small_png(width=4, height=3):
    """A grey 8-bit PNG of its rows' numbers, by hand."""
    raw = b"".join(b"\0" + bytes([y * 40 + x for x in range(width)]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def rle8_bmp(width, height, codes):
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(codes), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(codes), 0, 0, offset) + info + palette + codes


def damaged_files():
    """name, bytes, what the message must say."""
    png = small_png()
    ihdr_crc = 8 + 8 + 13
    bad_crc = png[:ihdr_crc] + bytes([png[ihdr_crc] ^ 1]) + png[ihdr_crc + 1:]
    idat = png.index(b"IDAT")
    cut_idat = png[:idat + 4 + 5]
    short_stream = (png[:idat - 4] + chunk(b"IDAT", zlib.compress(b"\0\1\2\3\4")[:-6]) + chunk(b"IEND", b""))
    return [
        ("png-bad-crc.png", bad_crc, "bad CRC in the IHDR chunk"),
        ("png-cut-in-idat.png", cut_idat, "ends inside the IDAT chunk"),
        ("png-short-stream.png", short_stream, "image data ends early"),
        ("png-no-iend.png", png[:-12], "ends before its IEND chunk"),
        ("bmp-rle-past-last-row.bmp", rle8_bmp(2, 1, b"\x02\x05\x00\x00\x02\x07\x00\x01"), "past the last row"),
        ("bmp-rle-cut.bmp", rle8_bmp(4, 2, b"\x04\x05\x00"), "RLE data ends early"),
        ("pgm-cut.pgm", b"P5\n4 3\n255\n" + bytes(7), "PNM"),
        ("ppm-bad-header.ppm", b"P6\n4 x\n255\n", "PNM"),
        ("tga-cut.tga", corpus_file("tga_reader", "bits24.tga")[:-1], "damaged TGA file: the file ends early"),
        ("tga-rle-cut.tga", corpus_file("tga_reader", "rle24.tga")[:-2], "damaged TGA file"),
        ("gif-cut.gif", corpus_file("gif_reader", "plain.gif")[:-6], "damaged GIF file"),
        ("gif-interlaced-cut.gif", corpus_file("gif_reader", "interlaced.gif")[:-3], "damaged GIF file"),
        ("jpeg-cut.jpg", corpus_file("jpeg_reader", "baseline.jpg")[:-20], "damaged JPEG file"),
        ("jpeg-taller.jpg", taller_jpeg(corpus_file("jpeg_reader", "baseline.jpg"), 64), "image data ends early"),
        ("jpeg-progressive-as-baseline.jpg", corpus_file("jpeg_reader", "progressive.jpg").replace(
            b"\xff\xc2", b"\xff\xc0", 1), "damaged JPEG file"),
    ]


class InputFormats(interop_case.ToolTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.source = os.path.join(cls.dir, "source.ppm")
        readers.write_ppm(cls.source, 37, 23, colour_image(37, 23))
        cls.inputs = {}
        for name, options, output in MADE:
            # "BMP3:name" asks ImageMagick for that form of the format.
            form, _, file_name = output.rpartition(":")
            cls.inputs[name] = os.path.join(cls.dir, file_name)
            target = (form + ":" if form else "") + cls.inputs[name]
            subprocess.run([readers.CONVERT, cls.source, *options, target], check=True, env=readers.MAGICK_ENV)
        for name in HANDMADE:
            cls.inputs[name] = os.path.join(BMP_CORPUS, name)

    def encode_decode(self, path, *options):
        """Our encode of path at depth 8, decoded back by ImageMagick."""
        out = self.path(os.path.basename(path) + "".join(options) + ".wpg")
        self.wpg_ok("encode", path, out, *options)
        png = out + ".png"
        self.wpg_ok("decode", out, png)
        return readers.magick(png)

    def test_every_input_form_keeps_its_pixels(self):
        for name, path in sorted(self.inputs.items()):
            with self.subTest(input=name):
                expected = magick_over_white(path)
                width, height, pixels = self.encode_decode(path)
                self.assertEqual((width, height), expected[:2])
                # 16-bit samples and alpha are rounded to 8 bits a little
                # differently.
                self.assertLessEqual(largest_difference(pixels, expected[2]), 1)

    def test_rle_bmp_is_read_row_by_row(self):
        _, out, _ = self.wpg("encode", "-v", self.inputs["bmp-rle8"], self.path("rle.wpg"))
        self.assertNotIn("whole", out)

    def test_wpg_input_reencoded_at_another_depth(self):
        eight = self.path("twelve-8.wpg")
        self.wpg_ok("encode", self.source, eight)
        for depth in ("1", "4"):
            with self.subTest(depth=depth):
                again, direct = self.path("again-%s.wpg" % depth), self.path("direct-%s.wpg" % depth)
                out = self.wpg_ok("encode", "-v", eight, again, "--depth", depth)
                self.assertIn("WPG 37x23", out)
                self.wpg_ok("encode", self.source, direct, "--depth", depth)
                self.assertEqual(readers.ours(interop_case.TOOL, again), readers.ours(interop_case.TOOL, direct))

    def test_jpeg_exif_orientation_is_applied(self):
        # Quadrants of four colours, so that any turn or mirror shows.
        quadrants = bytearray()
        for y in range(16):
            for x in range(24):
                quadrants += bytes(((255, 0, 0), (0, 0, 255), (0, 160, 0), (250, 250, 250))[(y >= 8) * 2 + (x >= 12)])
        plain = self.path("quadrants.ppm")
        readers.write_ppm(plain, 24, 16, quadrants)
        jpeg = self.path("quadrants.jpg")
        subprocess.run([readers.CONVERT, plain, "-quality", "100", jpeg], check=True)
        with open(jpeg, "rb") as f:
            data = f.read()
        for orientation in range(1, 9):
            with self.subTest(orientation=orientation):
                tiff = b"II*\0" + struct.pack("<IHHHIHH", 8, 1, 0x0112, 3, 1, orientation, 0) + b"\0\0\0\0"
                app1 = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\0\0" + tiff
                turned = self.path("turned-%d.jpg" % orientation)
                with open(turned, "wb") as f:
                    f.write(data[:2] + app1 + data[2:])
                expected = magick_over_white(turned, "-auto-orient")
                width, height, pixels = self.encode_decode(turned)
                self.assertEqual((width, height), expected[:2])
                self.assertLessEqual(largest_difference(pixels, expected[2]), 24)

    def test_animated_gif_frames_reported(self):
        gif = self.path("three.gif")
        subprocess.run([readers.CONVERT, self.source, "(", self.source, "-flip", ")", "(", self.source, "-flop", ")",
                        gif], check=True)
        out = self.wpg_ok("encode", "-v", gif, self.path("three.wpg"))
        self.assertIn("first of 3 frames", out)
        self.assertEqual(self.encode_decode(gif)[2], magick_over_white(gif + "[0]")[2])

    def test_gif_image_smaller_than_its_screen(self):
        # A 40x30 screen holding a 2x2 image at 9,7 (LZW codes: clear, 0, 1,
        # 2 at 3 bits, then 3 and the end at 4): the picture is the image.
        codes = bytes([0x44, 0x34, 0x05])
        gif = self.path("offset.gif")
        with open(gif, "wb") as f:
            f.write(b"GIF89a" + struct.pack("<HH", 40, 30) + bytes([0x81, 0, 0]) +
                    bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]) +
                    b"\x2c" + struct.pack("<HHHH", 9, 7, 2, 2) + b"\x00" +
                    bytes([2, len(codes)]) + codes + b"\x00\x3b")
        self.assertEqual(self.encode_decode(gif), magick_over_white(gif + "[0]"))

    def test_damaged_inputs_named_with_a_clear_message(self):
        for name, data, words in damaged_files():
            with self.subTest(file=name):
                path, out = self.path(name), self.path(name + ".wpg")
                with open(path, "wb") as f:
                    f.write(data)
                status, _, err = self.wpg("encode", path, out)
                self.assertEqual(status, 1)
                self.assertIn(words, err)
                self.assertFalse(os.path.exists(out))
                self.assertIn("wpg: " + path + ": ", err)
                self.assertIn(words, err)
                self.assertFalse(os.path.exists(out))

    def test_standard_input_and_output(self):
        png = self.inputs["png-palette8"]
        by_name = self.path("named.wpg")
        self.wpg_ok("encode", png, by_name)
        with open(by_name, "rb") as f:
            wpg_bytes = f.read()
        with open(png, "rb") as f:
            png_bytes = f.read()
        decoded = self.path("named.bmp")
        self.wpg_ok("decode", by_name, decoded)
        with open(decoded, "rb") as f:
            bmp_bytes = f.read()
        cases = [
            # arguments, standard input, the bytes expected on the standard output or in the file
            (["encode", "-", self.path("from-stdin.wpg")], png_bytes, ("file", self.path("from-stdin.wpg"), wpg_bytes)),
            (["encode", png, "-"], b"", ("stdout", None, wpg_bytes)),
            (["encode", "-", "-"], png_bytes, ("stdout", None, wpg_bytes)),
            (["decode", "-", self.path("from-stdin.bmp")], wpg_bytes, ("file", self.path("from-stdin.bmp"), bmp_bytes)),
            (["decode", by_name, "-", "--format", "bmp"], b"", ("stdout", None, bmp_bytes)),
        ]
        for arguments, given, (where, path, expected) in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([interop_case.TOOL] + arguments, input=given, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                if where == "stdout":
                    self.assertEqual(result.stdout, expected)
                else:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), expected)
        # Decode to "-" writes PNG unless told otherwise.
        result = subprocess.run([interop_case.TOOL, "decode", by_name, "-"], capture_output=True, timeout=60)
        self.assertEqual(result.stdout[:8], b"\x89PNG\r\n\x1a\n")
        status, _, err = self.wpg("encode", "-", "--out-dir", self.path("outdir"))
        self.assertEqual(status, 2)
        self.assertIn("standard input", err)

    def test_grey_and_colour_counts(self):
        for depth, colors in (("8", "5"), ("4", "3"), ("1", "2"), ("8", None), ("4", None)):
            for grey in (False, True):
                options = ["--depth", depth] + (["--colors", colors] if colors else []) + (["--grey"] if grey else [])
                with self.subTest(options=options):
                    _, _, pixels = self.encode_decode(self.source, *options)
                    seen = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
                    self.assertLessEqual(len(seen), int(colors) if colors else 2 ** int(depth))
                    if grey:
                        self.assertTrue(all(c[0] == c[1] == c[2] for c in seen), seen)
                    elif colors is None and depth == "8":
                        self.assertEqual(pixels, magick_over_white(self.source)[2])
        for depth, colors in (("4", "17"), ("1", "3"), ("8", "257"), ("8", "1")):
            with self.subTest(depth=depth, colors=colors):
                status, _, err = self.wpg("encode", self.source, self.path("x.wpg"), "--depth", depth, "--colors", colors)
                self.assertEqual(status, 2)
                self.assertIn("--colors", err)


def tall_bilevel_png(path, width, height):
    """A 1-bit grey PNG of text-like dashes, written a row at a time."""
    rowbytes = (width + 7) // 8
    blank = b"\0" + b"\xff" * rowbytes
    inked = [b"\0" + bytes(0x0F if (x + k) % 5 else 0xFF for x in range(rowbytes)) for k in range(5)]
    compressor = zlib.compressobj(6)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)))
        data = bytearray()
        for y in range(height):
            data += compressor.compress(inked[(y // 7) % 5] if y % 24 < 16 else blank)
            if len(data) > 65536:
                f.write(chunk(b"IDAT", bytes(data)))
                data.clear()
        f.write(chunk(b"IDAT", bytes(data) + compressor.flush()) + chunk(b"IEND", b""))


def tall_rle_bmp(path, width, height):
    """An 8-bit RLE BMP of alternating runs, every row the same."""
    row = b""
    left, value = width, 0
    while left:
        run = min(left, 200)
        row += bytes([run, value])
        left -= run
        value ^= 1
    codes = (row + b"\0\0") * height + b"\0\1"
    palette = b"\0\0\0\0\xff\xff\xff\0"
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(codes), 2835, 2835, 2, 0)
    offset = 14 + len(info) + len(palette)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(codes), 0, 0, offset) + info + palette + codes)


def tall_pbm(path, width, height):
    rowbytes = (width + 7) // 8
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height))
        row = bytes(0xF0 if x % 3 else 0 for x in range(rowbytes))
        for _ in range(height):
            f.write(row)


class TallImagesUnderAMemoryLimit(interop_case.ToolTest):
    """2000 x 30000 pixels: 60 MB at a byte a pixel, 180 MB as RGB; the
    encode must fit a 32 MiB address space (it runs in 8 MiB here; the rest
    is room for other machines' libraries)."""

    LIMIT = 32 * 1024 * 1024
    WIDTH, HEIGHT = 2000, 30000

    def test_tall_images_encode_under_the_limit(self):
        for name, write, depths in (("tall.png", tall_bilevel_png, ("1", "8")),
                                    ("tall.bmp", tall_rle_bmp, ("1",)),
                                    ("tall.pbm", tall_pbm, ("1",))):
            path = self.path(name)
            write(path, self.WIDTH, self.HEIGHT)
            for depth in depths:
                with self.subTest(input=name, depth=depth):
                    out = self.path(name + depth + ".wpg")
                    result = subprocess.run(["prlimit", "--as=%d" % self.LIMIT, interop_case.TOOL, "encode",
                                             "--depth", depth, path, out], capture_output=True, timeout=120)
                    self.assertEqual(result.returncode, 0, result.stderr.decode())
                    info = self.wpg_ok("info", out)
                    self.assertIn("%dx%d" % (self.WIDTH, self.HEIGHT), info)

    def test_the_limit_stops_a_whole_image(self):
        # The same limit refuses an image the tool must hold whole (stb's
        # decode of a GIF): the limit bites.
        gif = self.path("tall.gif")
        subprocess.run([readers.CONVERT, "-size", "%dx%d" % (self.WIDTH, self.HEIGHT // 4), "pattern:checkerboard",
                        gif], check=True, env=readers.MAGICK_ENV)
        result = subprocess.run(["prlimit", "--as=%d" % self.LIMIT, interop_case.TOOL, "encode", gif,
                                 self.path("tall-gif.wpg")], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 1)
        self.assertIn("mem", result.stderr.decode())  # stb's "outofmem", or ours


if __name__ == "__main__":
    interop_case.main()
