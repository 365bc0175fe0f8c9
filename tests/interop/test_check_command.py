#!/usr/bin/env python3
"""wpg check: one line per file in the order given, whatever -j, naming what
is wrong (and at which row), a JSON array with --json, and exit status 1
when any file is not whole."""
import json
import os

import interop_case
from coded_rows import coded_rows
from wpg_bytes import END, HEADER, color_map, grey_palette, spread_palette, start_record, wpg_file

WIDTH, HEIGHT = 40, 12
ROWS = [[(x * y) % 256 for x in range(WIDTH)] for y in range(HEIGHT)]
CODED, STARTS = coded_rows(ROWS, 8)
WHOLE = wpg_file(WIDTH, HEIGHT, 8, CODED, spread_palette(256))
ROWS_AT = len(WHOLE) - len(END) - len(CODED)


def overrun_at(row):
    coded = bytearray(CODED)
    coded[STARTS[row]] = WIDTH + 1  # a literal run one byte longer than the row
    return WHOLE[:ROWS_AT] + bytes(coded) + END


# file, contents, status name, row, words of the line
FILES = [
    ("good.wpg", WHOLE, "ok", None, "ok (40x12, 8-bit)"),
    ("onebit.wpg", wpg_file(9, 3, 1, coded_rows([[1, 0] * 4 + [1]] * 3, 1)[0], grey_palette(2)),
     "ok", None, "ok (9x3, 1-bit)"),
    ("cut.wpg", WHOLE[:ROWS_AT + STARTS[7] + 3], "truncated", 7, "truncated at row 7 of 12"),
    ("cut-in-header.wpg", WHOLE[:10], "truncated", None, "the file header is cut short"),
    ("overrun.wpg", overrun_at(4), "overrun", 4, "overrun at row 4 of 12"),
    ("text.wpg", b"plain text, not an image\n", "not-wpg", None, "not a WPG file"),
    ("empty.wpg", b"", "not-wpg", None, "not a WPG file"),
    # A drawing with nothing in it, and a depth the module does not read: both
    # whole for the picture reader.
    ("nobitmap.wpg", HEADER + start_record(4, 4) + color_map(grey_palette(16)) + END, "ok", None,
     "ok (version 1, 0.00x0.00 in, 0 drawing objects, 0 texts, 0 bitmaps)"),
    ("twobit.wpg", wpg_file(4, 1, 2, [1, 0x1B], spread_palette(4)), "ok", None, "1 bitmap: 4x1 2-bit"),
    ("badrecord.wpg", HEADER + start_record(4, 4) + bytes([0x07, 4, 1, 0, 0, 0]) + END, "damaged", None,
     "record 0x07 at 24: not 8 bytes long"),
    ("missing.wpg", None, "unreadable", None, "cannot open"),
]


class CheckCommand(interop_case.ToolTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for name, data, _, _, _ in FILES:
            if data is not None:
                with open(os.path.join(cls.dir, name), "wb") as f:
                    f.write(data)

    def test_each_fault_is_named_in_order(self):
        paths = [self.path(name) for name, *_ in FILES]
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                status, out, _ = self.wpg("check", "-j", jobs, *paths)
                self.assertEqual(status, 1)
                lines = out.splitlines()
                self.assertEqual(len(lines), len(FILES))
                for line, (name, _, _, _, words) in zip(lines, FILES):
                    self.assertTrue(line.startswith(self.path(name) + ": "), line)
                    self.assertIn(words, line)

    def test_json(self):
        status, out, _ = self.wpg("check", "--json", *[self.path(name) for name, *_ in FILES])
        self.assertEqual(status, 1)
        entries = json.loads(out)
        self.assertEqual([e["file"] for e in entries], [self.path(name) for name, *_ in FILES])
        for entry, (name, _, fault, row, _) in zip(entries, FILES):
            with self.subTest(name):
                self.assertEqual(entry["status"], fault)
                self.assertEqual(entry.get("row"), row)
                self.assertEqual("message" in entry, fault != "ok")
        self.assertEqual((entries[0]["width"], entries[0]["height"], entries[0]["bitsPerPixel"]), (40, 12, 8))

    def test_exit_status_zero_when_all_are_whole(self):
        status, out, err = self.wpg("check", self.path("good.wpg"), self.path("onebit.wpg"))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(len(out.splitlines()), 2)
        status, out, _ = self.wpg("check", "--json", self.path("good.wpg"))
        self.assertEqual(status, 0)
        self.assertEqual(json.loads(out)[0]["status"], "ok")


if __name__ == "__main__":
    interop_case.main()
