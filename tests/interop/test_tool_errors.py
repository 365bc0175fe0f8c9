#!/usr/bin/env python3
"""The tool's errors: a clear message naming the file, a non-zero exit, no
output file left behind (an existing one untouched), and the rest of the
batch done all the same."""
import os

import interop_case
import readers
from wpg_bytes import HEADER, spread_palette, wpg_file

OLD = b"an existing file that a failed conversion must not touch"


class ToolErrors(interop_case.ToolTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        readers.write_ppm(os.path.join(cls.dir, "good.ppm"), 5, 3, bytes(range(45)))
        good = wpg_file(4, 2, 8, [4, 1, 2, 3, 4, 0x84, 5], spread_palette(256))
        files = {
            "good.wpg": good,
            "empty.wpg": b"",
            "text.wpg": b"plain text, not an image\n",
            "cut.wpg": good[:-8],
            "twobit.wpg": wpg_file(4, 1, 2, [1, 0x1B], spread_palette(4)),
            "version2.wpg": HEADER[:10] + b"\x02" + HEADER[11:] + b"\x10\x00",
            "notanimage.png": b"\x89PNG but nothing more",
        }
        for name, data in files.items():
            with open(os.path.join(cls.dir, name), "wb") as f:
                f.write(data)

    def fresh_dir(self, name):
        path = self.path(name)
        os.mkdir(path)
        return path

    def test_decode_batch_reports_each_bad_file_and_does_the_rest(self):
        out = self.fresh_dir("decoded")
        with open(os.path.join(out, "cut.png"), "wb") as f:
            f.write(OLD)
        bad = {
            "missing.wpg": "cannot open",
            "empty.wpg": "not a WPG file: the file is empty",
            "text.wpg": "not a WPG file",
            "cut.wpg": "damaged WPG file",
            "twobit.wpg": "2 bits per pixel",
            "version2.wpg": "version 2",
        }
        names = ["good.wpg"] + sorted(bad) + ["good.wpg"]
        status, out_text, err = self.wpg("decode", "-j", "3", "--out-dir", out, *[self.path(n) for n in names])
        self.assertEqual(status, 1)
        for name, words in bad.items():
            self.assertRegex(err, r"wpg: .*%s: .*%s" % (name, words))
        self.assertEqual(sorted(os.listdir(out)), ["cut.png", "good.2.png", "good.png"])
        with open(os.path.join(out, "cut.png"), "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.assertEqual(readers.magick(os.path.join(out, "good.png"))[:2], (4, 2))

    def test_encode_batch_with_bad_inputs_and_outputs(self):
        out = self.fresh_dir("encoded")
        with open(os.path.join(out, "notanimage.wpg"), "wb") as f:
            f.write(OLD)
        status, _, err = self.wpg("encode", "--out-dir", out, self.path("good.ppm"), self.path("missing.png"),
                                  self.path("notanimage.png"), self.path("text.wpg"))
        self.assertEqual(status, 1)
        self.assertRegex(err, r"missing.png: cannot open .*No such file")
        self.assertRegex(err, r"notanimage.png: cannot read the image")
        self.assertRegex(err, r"text.wpg: cannot read the image")
        self.assertEqual(sorted(os.listdir(out)), ["good.wpg", "notanimage.wpg"])
        with open(os.path.join(out, "notanimage.wpg"), "rb") as f:
            self.assertEqual(f.read(), OLD)

    def test_unwritable_outputs(self):
        with open(self.path("plainfile"), "wb") as f:
            f.write(b"x")
        for target in ("no-such-dir/out.wpg", "plainfile/out.wpg"):
            with self.subTest(target=target):
                status, _, err = self.wpg("encode", self.path("good.ppm"), self.path(target))
                self.assertEqual(status, 1)
                self.assertIn("cannot create", err)
                self.assertIn(target, err)
        status, _, err = self.wpg("decode", self.path("good.wpg"), self.path("no-such-dir/out.png"))
        self.assertEqual(status, 1)
        self.assertIn("cannot create", err)
        # A directory where the output should go stays a directory.
        target = self.fresh_dir("taken.wpg")
        status, _, err = self.wpg("encode", self.path("good.ppm"), target)
        self.assertEqual(status, 1)
        self.assertIn("cannot replace", err)
        self.assertEqual(os.listdir(target), [])
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".tmp")], [])

    def test_usage_errors(self):
        cases = [
            (["encode", "good.ppm", "out.wpg", "--depth", "3"], "unsupported depth '3'"),
            (["encode", "good.ppm", "out.wpg", "--depth", "24"], "1, 4 or 8"),
            (["decode", "good.wpg", "out.tiff"], "cannot tell the output format"),
            (["frobnicate"], "unknown command"),
        ]
        for arguments, words in cases:
            with self.subTest(arguments=arguments):
                status, _, err = self.wpg(*arguments)
                self.assertEqual(status, 2)
                self.assertIn(words, err)
                self.assertIn("usage:", err)
        self.assertFalse(os.path.exists("out.wpg"))

    def test_info_describes_the_good_and_names_the_bad(self):
        status, out, err = self.wpg("info", self.path("good.wpg"), self.path("text.wpg"), self.path("missing.wpg"))
        self.assertEqual(status, 1)
        self.assertRegex(out, r"good.wpg WPG 4x2 8-bit 96x96 dpi Run Length \d+ bytes")
        self.assertEqual(len(out.splitlines()), 1)
        self.assertRegex(err, r"text.wpg: not a WPG file")
        self.assertRegex(err, r"missing.wpg: cannot open: No such file")
        status, out, _ = self.wpg("info", "--json", self.path("good.wpg"), self.path("text.wpg"))
        self.assertEqual(status, 1)
        self.assertIn('"bitsPerPixel": 8', out)
        self.assertIn('"error": "not a WPG file"', out)


if __name__ == "__main__":
    interop_case.main()
