#!/usr/bin/env python3
"""Files the tool encodes, read back by ImageMagick and libwpg: all three
readers give the same pixels, and the input's own where the palette holds
every colour. Photographic and flat images, odd widths, runs longer than
126 bytes, files larger than the module's 32 KiB output buffer, and an
image wider than ImageMagick's stock limit of 16K pixels."""
import os
import random
import subprocess

import interop_case
import readers


def photo(width, height, variant):
    """Smooth colour fields with noise: thousands of colours."""
    rng = random.Random(variant)
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes((min(255, max(0, v + rng.randint(-12, 12))) for v in
                             ((x * 255) // width, (y * 255) // height, ((x + y) * 3) % 256)))
    return pixels


def flat(width, height, colors):
    """Bands of colour whose stretches run far past 126 bytes."""
    palette = [((i * 67) % 256, (i * 151 + 30) % 256, (i * 29 + 200) % 256) for i in range(colors)]
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(palette[(x // 150 + y // 3) % colors])
    return pixels


def black_white(width, height):
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += b"\xff\xff\xff" if (x * 7 + y * 3) % 5 < 2 else b"\x00\x00\x00"
    return pixels


# name, width, height, pixels, depths at which the palette holds every colour
IMAGES = [
    ("photo", 203, 151, lambda w, h: photo(w, h, 1), set()),
    ("flat16", 701, 9, lambda w, h: flat(w, h, 16), {4, 8}),
    ("flat200", 333, 17, lambda w, h: flat(w, h, 200), {8}),
    ("bw-odd1", 1, 7, black_white, {1, 4, 8}),
    ("bw-odd9", 9, 5, black_white, {1, 4, 8}),
    ("bw-odd27", 27, 4, black_white, {1, 4, 8}),
    ("big", 640, 400, lambda w, h: photo(w, h, 2), set()),
    ("wide", 17000, 2, lambda w, h: flat(w, h, 12), {4, 8}),
]


FORMATS = ("png", "bmp", "gif", "tga", "jpg")


class EncodedFiles(interop_case.ToolTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.inputs = {}
        for name, width, height, make, exact in IMAGES:
            path = os.path.join(cls.dir, name + ".ppm")
            readers.write_ppm(path, width, height, make(width, height))
            cls.inputs[name] = (path, width, height, exact)
        # The other input formats, made by ImageMagick from a flat image.
        source = cls.inputs["flat16"][0]
        for extension in FORMATS:
            if extension == "tga":
                continue
            subprocess.run([readers.CONVERT, source, os.path.join(cls.dir, "flat16-%s.%s" % (extension, extension))],
                           check=True, env=readers.MAGICK_ENV)
        # TGA written here: ImageMagick's marks its rows as stored bottom
        # first while it stores them top first.
        _, width, height, _ = cls.inputs["flat16"]
        readers.write_tga(os.path.join(cls.dir, "flat16-tga.tga"), width, height, flat(width, height, 16))
        # Everything encoded in one batch per depth, on several threads.
        cls.encoded = {}
        all_inputs = sorted(os.path.join(cls.dir, f) for f in os.listdir(cls.dir))
        for depth in (1, 4, 8):
            for dither in (False, True):
                out = os.path.join(cls.dir, "d%d%s" % (depth, "-dither" if dither else ""))
                os.mkdir(out)
                command = [interop_case.TOOL, "encode", "--depth", str(depth), "-j", "4",
                           "--out-dir", out] + (["--dither"] if dither else []) + all_inputs
                result = subprocess.run(command, capture_output=True)
                assert result.returncode == 0, result.stderr.decode()
                cls.encoded[(depth, dither)] = out

    def outputs(self):
        for (depth, dither), out in sorted(self.encoded.items()):
            for name in sorted(os.listdir(out)):
                yield depth, dither, name[:-4], os.path.join(out, name)

    def test_readers_agree_with_our_decode(self):
        for depth, dither, name, path in self.outputs():
            with self.subTest(file=path):
                ours = readers.ours(interop_case.TOOL, path)
                self.assertEqual(readers.magick(path), ours, "ImageMagick")
                self.assertEqual(readers.libwpg(path), ours, "libwpg")

    def test_exact_palettes_keep_the_input_pixels(self):
        checked = 0
        for depth, dither, name, path in self.outputs():
            # JPEG's decoders differ: only our decode and the readers' agree.
            base = {"flat16-" + f: "flat16" for f in FORMATS if f != "jpg"}.get(name, name)
            if base not in self.inputs or depth not in self.inputs[base][3]:
                continue
            with self.subTest(file=path):
                source = self.inputs[base][0]
                self.assertEqual(readers.ours(interop_case.TOOL, path), readers.magick(source))
                checked += 1
        # Black and white 3 x 3 depths, flat16 and its 4 lossless formats at 2
        # depths, flat200 at 1, wide at 2; each plain and dithered.
        self.assertEqual(checked, 2 * (9 + 10 + 1 + 2))

    def test_libwpg_raw_listing_accepts_them(self):
        for depth, dither, name, path in self.outputs():
            if dither:
                continue
            with self.subTest(file=path):
                result = subprocess.run([readers.WPG2RAW, path], capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 0)
                self.assertNotIn(b"ERROR", result.stderr)
                self.assertIn(b"drawGraphicObject", result.stdout)

    def test_large_files_span_several_output_buffers(self):
        sizes = {depth: os.path.getsize(os.path.join(out, "big.wpg"))
                 for (depth, dither), out in self.encoded.items() if not dither}
        self.assertGreater(sizes[8], 3 * 32768)
        self.assertGreater(sizes[4], 32768)
        width, height, _ = readers.ours(interop_case.TOOL, os.path.join(self.encoded[(4, False)], "wide.wpg"))
        self.assertEqual((width, height), (17000, 2))


if __name__ == "__main__":
    interop_case.main()
