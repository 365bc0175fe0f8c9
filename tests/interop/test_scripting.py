#!/usr/bin/env python3
"""The tool in scripts and at a terminal: the depth chosen from the input's
colours, JSON results of every command, directories walked by info and
check, the standard input for them, where -o and --beside put outputs,
no binary data on a terminal, read-only files kept also for root, the
progress line and the summary of a batch.

usage: test_scripting.py TOOL"""
import json
import os
import pty
import shutil
import subprocess
import unittest

import interop_case
import readers
from wpg_bytes import spread_palette, wpg_file


def colours_ppm(path, count):
    """A 1-pixel-high image of count distinct colours."""
    readers.write_ppm(path, count, 1, b"".join(bytes((i % 256, i // 256, 7)) for i in range(count)))


class Scripting(interop_case.ToolTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        join = lambda name: os.path.join(cls.dir, name)
        with open(join("bw.pbm"), "wb") as f:
            f.write(b"P1\n3 2\n1 0 1\n0 1 0\n")
        readers.write_ppm(join("two.ppm"), 2, 1, bytes((200, 0, 0, 0, 0, 200)))
        colours_ppm(join("c17.ppm"), 17)
        colours_ppm(join("c300.ppm"), 300)
        with open(join("good.wpg"), "wb") as f:
            f.write(wpg_file(4, 2, 8, [4, 1, 2, 3, 4, 0x84, 5], spread_palette(256)))
        # A 4-bit file that uses two colours keeps its 4 bits.
        with open(join("four.wpg"), "wb") as f:
            f.write(wpg_file(2, 1, 4, [1, 0x01], spread_palette(16)))

    def run_in_dir(self, *arguments, **options):
        result = subprocess.run([interop_case.TOOL] + list(arguments), cwd=self.dir, capture_output=True,
                                timeout=120, **options)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_depth_is_the_smallest_that_holds_the_colours(self):
        cases = [
            # (input, more options, depth written, colours kept exactly)
            ("bw.pbm", [], 1, True),
            ("two.ppm", [], 4, True),
            ("c17.ppm", [], 8, True),
            ("c300.ppm", [], 8, False),
            ("c300.ppm", ["--colors", "5"], 4, False),
            ("two.ppm", ["--colors", "200"], 4, True),
            ("four.wpg", [], 4, True),
            ("c17.ppm", ["--depth", "4"], 4, False),
        ]
        for name, more, depth, exact in cases:
            with self.subTest(input=name, options=more):
                output = "depth-%s.wpg" % name.replace(".", "-")
                status, out, err = self.run_in_dir("encode", "--json", name, output, *more)
                self.assertEqual(status, 0, err)
                [result] = json.loads(out)
                self.assertEqual((result["depth"], result["exact"]), (depth, exact))
                status, out, _ = self.run_in_dir("info", "--json", output)
                self.assertEqual(json.loads(out)[0]["bitsPerPixel"], depth)

    def test_json_results_of_conversions(self):
        status, out, err = self.run_in_dir("encode", "--json", "-o", "json-out", "bw.pbm", "missing.ppm", "c17.ppm")
        self.assertEqual(status, 1)
        results = {r["input"]: r for r in json.loads(out)}  # one document for the run
        self.assertEqual(results["bw.pbm"]["status"], "ok")
        self.assertEqual(results["bw.pbm"]["output"], "json-out/bw.wpg")
        self.assertEqual(results["bw.pbm"]["fileBytes"], os.path.getsize(self.path("json-out/bw.wpg")))
        self.assertEqual(results["missing.ppm"]["status"], "failed")
        self.assertIn("No such file", results["missing.ppm"]["message"])
        self.assertIn("missing.ppm", err)
        # JSON Lines of several runs, joined, are read a line at a time.
        lines = ""
        for arguments in (["decode", "--json-lines", "good.wpg", "json-out/good.png"],
                          ["decode", "--json-lines", "-n", "good.wpg", "json-out/good.png"],
                          ["check", "--json-lines", "good.wpg"]):
            lines += self.run_in_dir(*arguments)[1]
        results = [json.loads(line) for line in lines.splitlines()]
        self.assertEqual([r["status"] for r in results], ["ok", "skipped", "ok"])
        self.assertEqual((results[0]["format"], results[0]["width"], results[0]["bitsPerPixel"]), ("png", 4, 8))

    def test_info_and_check_walk_directories_and_read_the_standard_input(self):
        tree = self.path("tree")
        os.makedirs(os.path.join(tree, "sub"))
        for name in ("b.wpg", "sub/a.WPG"):
            shutil.copy(self.path("good.wpg"), os.path.join(tree, name))
        with open(os.path.join(tree, "notes.txt"), "w") as f:
            f.write("not a picture")
        for command in ("check", "info"):
            with self.subTest(command=command):
                status, out, _ = self.run_in_dir(command, "-r", "--json-lines", "tree")
                self.assertEqual(status, 0)
                self.assertEqual([json.loads(line)["file"] for line in out.splitlines()], ["tree/b.wpg", "tree/sub/a.WPG"])
                status, out, err = self.run_in_dir(command, "tree")
                self.assertEqual(status, 1)
                self.assertIn("tree: is a directory (give -r to go over the .wpg files in it)", out + err)
                with open(self.path("good.wpg"), "rb") as f:
                    status, out, err = self.run_in_dir(command, "--json", "-", stdin=f)
                self.assertEqual(status, 0, err)
                self.assertEqual((json.loads(out)[0]["file"], json.loads(out)[0]["width"]), ("-", 4))

    def test_where_outputs_go(self):
        for folder in ("a", "b"):
            os.makedirs(self.path(os.path.join("places", folder)))
            shutil.copy(self.path("two.ppm"), self.path(os.path.join("places", folder, "x.ppm")))
        status, _, err = self.run_in_dir("encode", "-o", "kept", "places/a/x.ppm", "./places/b/x.ppm")
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.isfile(self.path("kept/places/a/x.wpg")))
        self.assertTrue(os.path.isfile(self.path("kept/places/b/x.wpg")))
        status, _, err = self.run_in_dir("decode", "--beside", "kept/places/a/x.wpg", "good.wpg")
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.isfile(self.path("kept/places/a/x.png")))
        self.assertTrue(os.path.isfile(self.path("good.png")))

    def test_no_binary_data_on_a_terminal(self):
        for arguments, status, words in ((["encode", "bw.pbm", "-"], 1, "the standard output is a terminal"),
                                         (["decode", "good.wpg", "-"], 1, "give --force"),
                                         (["encode", "--force", "bw.pbm", "-"], 0, "")):
            with self.subTest(arguments=arguments):
                leader, follower = pty.openpty()
                try:
                    result = subprocess.run([interop_case.TOOL] + arguments, cwd=self.dir, stdout=follower,
                                            stderr=subprocess.PIPE, timeout=60)
                finally:
                    os.close(follower)
                    os.close(leader)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, result.stderr.decode())

    def test_a_read_only_file_is_kept_also_for_root(self):
        target = self.path("readonly.wpg")
        with open(target, "wb") as f:
            f.write(b"kept")
        os.chmod(target, 0o444)
        status, _, err = self.run_in_dir("encode", "bw.pbm", "readonly.wpg")
        self.assertEqual(status, 1)
        self.assertIn("is read-only: not replaced (give --force", err)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"kept")
        self.assertEqual(self.run_in_dir("encode", "--force", "bw.pbm", "readonly.wpg")[0], 0)

    def test_progress_on_a_terminal_and_the_summary_of_a_batch(self):
        # A scan big enough to take well over the half second before the
        # progress line shows (over 2 s on one thread here).
        with open(self.path("scan.pbm"), "wb") as f:
            f.write(b"P4\n20000 20000\n" + (b"\x0f\xff\x00" * 833 + b"\x00") * 20000)
        for more, shown in (([], True), (["-q"], False)):
            with self.subTest(options=more):
                leader, follower = pty.openpty()
                try:
                    process = subprocess.Popen([interop_case.TOOL, "encode", "-j", "1", "scan.pbm", "scan.wpg"] + more,
                                               cwd=self.dir, stderr=follower)
                    os.close(follower)
                    seen = b""
                    while True:
                        try:
                            block = os.read(leader, 4096)
                        except OSError:  # the terminal's other side closed
                            break
                        if not block:
                            break
                        seen += block
                    self.assertEqual(process.wait(timeout=120), 0)
                finally:
                    os.close(leader)
                self.assertEqual(b"rows/s" in seen, shown, seen)
        # Not a terminal: no progress, and the summary only with -v.
        status, _, err = self.run_in_dir("encode", "-v", "-o", "summary", "bw.pbm", "missing.ppm")
        self.assertEqual(status, 1)
        self.assertRegex(err, r"wpg: 2 files in \d+\.\d s: 1 done, 1 failed\n")
        self.assertNotIn("rows/s", err)
        status, _, err = self.run_in_dir("encode", "-v", "-q", "-o", "summary", "bw.pbm", "missing.ppm")
        self.assertNotIn("files in", err)


if __name__ == "__main__":
    interop_case.main()
