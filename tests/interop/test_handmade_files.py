#!/usr/bin/env python3
"""Hand-made WPG files with what our encoder never writes: our decode gives
the same pixels as ImageMagick's and libwpg's. Where the readers' rules
differ from the module's, our pixels are checked against the module's
rules and the other readers' results are recorded."""
import interop_case
import readers
from wpg_bytes import END, HEADER, bitmap, color_map, spread_palette, start_record, wpg_file

PALETTE = spread_palette(256)
BLACK_WHITE = [(0, 0, 0), (255, 255, 255)]
A = [1, 2, 3, 4]
B = [9, 8, 7, 6]
C = [5, 5, 6, 6]


def literal(row):
    return [len(row)] + row


# name, width, height, depth, coded rows, colour map, bitmap options
AGREED = [
    ("fill 0x80 n", 10, 2, 8, [0x80, 10, 0x80, 0, 0x80, 4, 0x86, 7], PALETTE, {}),
    ("fill 0x80 n at 1 bit", 16, 2, 1, [0x80, 2, 0x01, 0x0F, 0x80, 1], BLACK_WHITE, {}),
    ("literal runs of 126 and 127", 253, 1, 8, [0x7E] + list(range(126)) + [0x7F] + list(range(100, 227)), PALETTE, {}),
    ("repeats 0x81 and 0xFF", 128, 2, 8, [0x81, 5, 0xFF, 6, 0xFF, 7, 0x81, 8], PALETTE, {}),
    ("repeats at 4 bits, odd width", 255, 1, 4, [0xFF, 0x12, 0x81, 0x30], spread_palette(16), {}),
    ("type 2 bitmap record", 4, 2, 8, literal(A) + literal(B), PALETTE, {"kind": 2}),
    ("short bitmap length, word colour map length", 4, 2, 8, literal(A) + literal(B), PALETTE,
     {"form": "short", "map_form": "word"}),
    ("word bitmap length", 4, 2, 8, literal(A) + literal(B), PALETTE, {"form": "word"}),
    ("1 bit, odd width", 13, 3, 1, [2, 0xA5, 0x58, 0x82, 0xFF, 0x80, 2], BLACK_WHITE, {}),
]


D = [7, 7, 7, 7]
Z = [0, 0, 0, 0]
BLACK = "black"  # a row of RGB black, which no palette entry here holds

# Row repeats (00 n: n rows in all, the row it ends the first), 4 wide at 8
# bits: name, height, coded rows, rows by the module's rules (palette
# indices), and as measured: ImageMagick's rows and libwpg's (None: refuses).
# Both readers take 00 n as the first code of a row as n rows in all too.
ROW_REPEATS = [
    # First in row 1: rows 1 and 2 are the row before.
    ("row repeat 00 02 first in a row", 5, literal(A) + [0, 2] + literal(B) + literal(C),
     [A, A, A, B, C], [A, A, A, B, C], [A, A, A, B, C]),
    # 00 00: the row before once; the readers make no row of it.
    ("row repeat 00 00", 3, literal(A) + [0, 0] + literal(B) + literal(C),
     [A, A, B], [A, B, C], [A, B, C]),
    # In row 0 the row before is all zero bytes.
    ("row repeat in row 0", 3, [0, 1] + literal(B) + literal(C) + literal(D),
     [Z, B, C], [BLACK, B, C], [Z, Z, Z]),
    # After other codes: the rest of the row comes from the row before.
    # ImageMagick refuses it; libwpg's last row differs.
    ("row repeat after other codes", 4, literal(A) + [1, 9, 0, 2] + literal(B) + literal(C) + literal(D),
     [A, [9, 2, 3, 4], [9, 2, 3, 4], B], None, [A, [9, 2, 3, 4], [9, 2, 3, 4], [9, 9, 8, 7]]),
    # Reaching past the last row: the repeats still owed are dropped.
    # ImageMagick refuses it.
    ("row repeat past the last row", 2, literal(A) + [0, 5], [A, A], None, [A, A]),
]


class HandmadeFiles(interop_case.ToolTest):
    def write(self, name, data):
        path = self.path(name.replace(" ", "_").replace(",", "") + ".wpg")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read_all(self, path):
        results = []
        for reader in (lambda p: readers.ours(interop_case.TOOL, p), readers.magick, readers.libwpg):
            try:
                results.append(reader(path))
            except readers.ReaderFailed:
                results.append(None)
        return results

    def test_codes_our_encoder_never_writes(self):
        for name, width, height, depth, rows, colors, options in AGREED:
            with self.subTest(name):
                path = self.write(name, wpg_file(width, height, depth, rows, colors, **options))
                ours, magick, libwpg = self.read_all(path)
                self.assertIsNotNone(ours)
                self.assertEqual(ours[:2], (width, height))
                self.assertEqual(magick, ours, "ImageMagick")
                self.assertEqual(libwpg, ours, "libwpg")

    def test_row_repeats_follow_the_module_rules(self):
        for name, height, rows, expected, magick_rows, libwpg_rows in ROW_REPEATS:
            with self.subTest(name):
                path = self.write(name, wpg_file(4, height, 8, rows, PALETTE))
                ours, magick, libwpg = self.read_all(path)
                self.assertEqual(ours, self.pixels(expected))
                # The other readers' rows, as measured.
                self.assertEqual(magick, magick_rows and self.pixels(magick_rows), "ImageMagick")
                self.assertEqual(libwpg, libwpg_rows and self.pixels(libwpg_rows), "libwpg")

    def test_zero_width_or_height_only_we_read(self):
        for width, height in ((0, 3), (4, 0)):
            with self.subTest(size=(width, height)):
                path = self.write("size %dx%d" % (width, height), wpg_file(width, height, 8, [], PALETTE))
                ours, magick, libwpg = self.read_all(path)
                self.assertEqual(ours, (width, height, b""))
                self.assertIsNone(magick)
                self.assertIsNone(libwpg)
                self.assertIn("WPG %dx%d 8-bit" % (width, height), self.wpg_ok("info", path))

    def test_one_bit_colour_map_other_than_black_and_white(self):
        # The module builds a 1-bit palette from entry 0's red alone: white
        # then black when it is not 0. ImageMagick takes the map's colours;
        # libwpg always black then white. Our encoder writes black, white.
        path = self.write("1 bit red blue", wpg_file(8, 1, 1, [1, 0xF0], [(255, 0, 0), (0, 0, 255)]))
        ours, magick, libwpg = self.read_all(path)
        black, white, red, blue = b"\0\0\0", b"\xff\xff\xff", b"\xff\0\0", b"\0\0\xff"
        self.assertEqual(ours, (8, 1, black * 4 + white * 4))
        self.assertEqual(magick, (8, 1, blue * 4 + red * 4))
        self.assertEqual(libwpg, (8, 1, white * 4 + black * 4))

    def test_type_2_record_placement_fields(self):
        # The ten bytes before a type 2 record's fields: the module skips
        # them; ImageMagick reads them as rotation and placement.
        data = HEADER + start_record(4, 2) + color_map(PALETTE) + bitmap(4, 2, 8, literal(A) + literal(B), kind=2, placement=bytes(range(10))) + END
        ours, magick, libwpg = self.read_all(self.write("type 2 placed", data))
        self.assertEqual(ours, self.pixels([A, B]))
        self.assertEqual(libwpg, ours)
        self.assertNotEqual(magick, ours)

    @staticmethod
    def pixels(rows):
        def row_bytes(row):
            return b"\0" * 12 if row == BLACK else b"".join(bytes(PALETTE[i]) for i in row)
        return (4, len(rows), b"".join(row_bytes(row) for row in rows))


if __name__ == "__main__":
    interop_case.main()
