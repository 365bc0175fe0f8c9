#!/usr/bin/env python3
"""The tool's errors: a clear message naming the file, a non-zero exit, no
output file left behind (an existing one untouched), and the rest of the
batch done all the same. Cases that differ on Windows run the Windows build
under Wine as well, when it is built.

usage: test_tool_errors.py TOOL [WINDOWS_TOOL SOURCE_DIR]"""
import json
import re
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import unittest

import interop_case
import readers
from wpg_bytes import END, HEADER, spread_palette, start_record, wpg_file

OLD = b"an existing file that a failed conversion must not touch"
WINDOWS = None  # [wine-run, prefix, wpg.exe] when the Windows build is there
SOURCE = None  # the project's directory, when given


def noise_ppm(path, width, height):
    """An image that codes to about a byte a pixel."""
    data = bytes((i * 2654435761 >> 13) & 0xFF for i in range(width * height * 3))
    readers.write_ppm(path, width, height, data)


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
            # Well-formed records, a start and an end record, and no bitmap.
            "vector.wpg": HEADER + start_record(100, 100) + bytes([0x07, 4, 1, 0, 0, 0]) + END,
            # A 566-byte file of 65535x65535 whose rows stop after a few.
            "huge.wpg": wpg_file(65535, 65535, 8, [0xFF, 0x80] * 240, spread_palette(2)),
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
            "version2.wpg": "version 2",
        }
        # A depth the module does not read is drawn by the picture reader; the
        # file named twice is decoded once.
        names = ["good.wpg"] + sorted(bad) + ["twobit.wpg", "good.wpg"]
        status, out_text, err = self.wpg("decode", "-j", "3", "--out-dir", out, *[self.path(n) for n in names])
        self.assertEqual(status, 1)
        for name, words in bad.items():
            self.assertRegex(err, r"wpg: .*%s: .*%s" % (name, words))
        self.assertEqual(sorted(os.listdir(out)), ["cut.png", "good.png", "twobit.png"])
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
        self.assertRegex(err, r"missing.png: cannot open: No such file")
        self.assertRegex(err, r"notanimage.png: cannot read the image")
        self.assertRegex(err, r"text.wpg: cannot read the image")
        self.assertEqual(sorted(os.listdir(out)), ["good.wpg", "notanimage.wpg"])
        with open(os.path.join(out, "notanimage.wpg"), "rb") as f:
            self.assertEqual(f.read(), OLD)

    def test_unwritable_outputs(self):
        with open(self.path("plainfile"), "wb") as f:
            f.write(b"x")
        for target, words in (("no-such-dir/out.wpg", "cannot create"), ("plainfile/out.wpg", "Not a directory")):
            with self.subTest(target=target):
                status, _, err = self.wpg("encode", self.path("good.ppm"), self.path(target))
                self.assertEqual(status, 1)
                self.assertIn(words, err)
                self.assertIn(target, err)
        status, _, err = self.wpg("decode", self.path("good.wpg"), self.path("no-such-dir/out.png"))
        self.assertEqual(status, 1)
        self.assertIn("cannot create", err)
        # A directory where the output should go stays a directory.
        target = self.fresh_dir("taken.wpg")
        status, _, err = self.wpg("encode", self.path("good.ppm"), target)
        self.assertEqual(status, 1)
        self.assertIn("taken.wpg: is a directory", err)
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
                # One line and a pointer to --help, not the whole usage.
                self.assertEqual(err.splitlines()[1:], ["Try 'wpg --help' for more information."])
                self.assertEqual(len(err.splitlines()), 2)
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



class Misuse(interop_case.ToolTest):
    """What a user may do wrong with the files: each case's exit status and
    message, the user's files as they were, and no temporary file left."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        readers.write_ppm(cls.path_of("good.ppm"), 5, 3, bytes(range(45)))
        good = wpg_file(4, 2, 8, [4, 1, 2, 3, 4, 0x84, 5], spread_palette(256))
        for name, data in (("good.wpg", good), ("existing.wpg", OLD), ("existing.png", OLD),
                           ("vector.wpg", HEADER + start_record(100, 100) + bytes([0x07, 4, 1, 0, 0, 0]) + END),
                           ("cut.wpg", wpg_file(4, 3, 8, [4, 1, 2, 3, 4], spread_palette(256))),
                           ("huge.wpg", wpg_file(65535, 65535, 8, [0xFF, 0x80] * 240, spread_palette(2)))):
            with open(cls.path_of(name), "wb") as f:
                f.write(data)
        os.link(cls.path_of("good.ppm"), cls.path_of("alias.wpg"))
        os.mkdir(cls.path_of("folder.wpg"))
        os.mkdir(cls.path_of("folder.png"))

    @classmethod
    def path_of(cls, name):
        return os.path.join(cls.dir, name)

    def copies(self, name, count):
        """count copies of a file, each of a name of its own."""
        stem, extension = os.path.splitext(name)
        names = [self.path("%s-%d%s" % (stem, k, extension)) for k in range(count)]
        for copy in names:
            shutil.copy(self.path(name), copy)
        return names

    def snapshot(self):
        """Every file's bytes and mode."""
        found = {}
        for name in os.listdir(self.dir):
            path = self.path(name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    found[name] = (f.read(), os.stat(path).st_mode)
        return found

    def test_cases(self):
        cases = [
            # (arguments, exit status, words in the standard error)
            (["encode", "--force", "good.ppm", "good.ppm"], 1, "good.ppm: is the input"),
            (["encode", "--force", "good.ppm", "alias.wpg"], 1, "alias.wpg: is the input .*good.ppm by another name"),
            (["encode", "good.ppm", "out.png"], 2, "out.png: encode writes WPG data: name the output .wpg, or give --force"),
            (["decode", "good.wpg", "out.wpg"], 2, "out.wpg: decode writes PNG, BMP or Netpbm, not WPG"),
            (["decode", "good.wpg", "out.png", "--format", "bmp"], 2, "out.png: the name says png but --format is bmp"),
            (["encode", "-n", "good.ppm", "existing.wpg"], 0, "existing.wpg: exists: skipped \\(--no-clobber\\)"),
            (["decode", "--no-clobber", "good.wpg", "existing.png"], 0, "existing.png: exists: skipped"),
            (["encode", "good.ppm", "folder.wpg"], 1, "folder.wpg: is a directory"),
            (["decode", "good.wpg", "folder.png"], 1, "folder.png: is a directory"),
            (["encode", "--force", "good.ppm", "/dev/null"], 1, "/dev/null: is not a regular file"),
            (["encode", "folder.png", "out.wpg"], 1, "folder.png: cannot open: Is a directory"),
            (["decode", "folder.wpg", "out.png"], 1, "folder.wpg: cannot open: Is a directory"),
            (["encode", "missing.png", "out.wpg"], 1, "missing.png: cannot open: No such file"),
            (["decode", "huge.wpg", "out.pgm"], 1, "huge.wpg: .*at row 0 of 65535"),
            (["info", "-v", "vector.wpg"], 1, "vector.wpg: record 0x07 at 24: not 8 bytes long"),
            (["info", "-v", "cut.wpg"], 1, "cut.wpg: truncated at row 1 of 3"),
            (["frobnicate"], 2, "unknown command 'frobnicate'"),
            (["encode", "-x", "good.ppm", "out.wpg"], 2, "unknown option '-x' for encode"),
            (["info", "-n", "good.wpg"], 2, "unknown option '-n' for info"),
        ]
        before = self.snapshot()
        for arguments, status, words in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([interop_case.TOOL] + arguments, cwd=self.dir, capture_output=True,
                                        timeout=60)
                err = result.stderr.decode()
                self.assertEqual(result.returncode, status, err)
                self.assertRegex(err, "^wpg: " + words)
                if status == 2:
                    self.assertEqual(err.splitlines()[1:], ["Try 'wpg --help' for more information."])
                self.assertEqual(self.snapshot(), before)
                self.assertEqual(os.listdir(self.path("folder.wpg")) + os.listdir(self.path("folder.png")), [])

    def test_replacing_keeps_the_mode_and_writes_through_links(self):
        target = self.path("kept.wpg")
        with open(target, "wb") as f:
            f.write(OLD)
        os.chmod(target, 0o640)
        os.symlink("kept.wpg", self.path("link.wpg"))
        status, out, err = self.wpg("encode", "-v", self.path("good.ppm"), self.path("link.wpg"))
        self.assertEqual(status, 0, err)
        self.assertIn("(replaced the existing file)", out)
        self.assertTrue(os.path.islink(self.path("link.wpg")))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        with open(target, "rb") as f:
            self.assertEqual(f.read(4), HEADER[:4])
        status, out, _ = self.wpg("encode", "-v", self.path("good.ppm"), self.path("new.wpg"))
        self.assertNotIn("replaced", out)

    def test_outputs_that_would_be_one_file_are_not_made(self):
        # Names that differ only in case are one file on a case-insensitive
        # file system; which input won would depend on their order.
        out = self.path("cased")
        for name in ("photo.ppm", "PHOTO.ppm", "other.ppm"):
            shutil.copy(self.path("good.ppm"), self.path(name))
        status, _, err = self.wpg("encode", "-o", out, self.path("photo.ppm"), self.path("PHOTO.ppm"),
                                  self.path("other.ppm"))
        self.assertEqual(status, 1, err)
        self.assertRegex(err, r"photo.ppm: its output .*cased/photo.wpg would also be that of .*PHOTO.ppm: "
                              r"none of them is converted")
        self.assertEqual(os.listdir(out), ["other.wpg"])

    def test_jobs_are_capped_at_the_processors(self):
        out = self.path("jobs")
        names = self.copies("good.wpg", 3)
        status, _, err = self.wpg("decode", "-j", "1000", "-o", out, *names)
        self.assertEqual(status, 0, err)
        self.assertEqual(len(re.findall("-j 1000 is more than the", err)), 1, err)
        self.assertEqual(len(os.listdir(out)), 3)

    def test_help_and_version(self):
        out = self.wpg_ok("--help")
        for option in ("-o, --out-dir", "-j, --jobs", "-v, --verbose", "-n, --no-clobber", "--force",
                       "--depth 1|4|8", "--format", "--dither", "--json", "--version", "(default: the",
                       "65535"):
            self.assertIn(option, out)
        out = self.wpg_ok("--version")
        self.assertRegex(out, r"^wpg \d+\.\d+\.\d+\n")
        self.assertIn("32-bit Linux", out)

    def test_info_json_is_valid_for_any_name_and_size(self):
        odd = os.path.join(os.fsencode(self.dir), b"odd\xff\xfe.wpg")
        shutil.copy(self.path("good.wpg"), odd)
        result = subprocess.run([interop_case.TOOL, "info", "--json", odd, self.path("huge.wpg")],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = json.loads(result.stdout.decode("utf-8"))
        self.assertEqual(entries[0]["fileNameHex"], odd.hex())
        self.assertEqual(entries[1]["imageBytes"], 65536 * 65535)

    def test_an_image_too_large_for_memory_is_reported(self):
        # A 6000x6000 run-length TGA of one colour, small on disk, read whole;
        # under a 100 MB address space its pixels cannot be held.
        side = 6000
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, side, side, 24, 0x20)
        with open(self.path("large.tga"), "wb") as f:
            f.write(header + b"\xFF\x20\x40\x60" * (side * side // 128))
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (100 << 20, resource.RLIM_INFINITY))
        out = self.path("large-out")
        result = subprocess.run([interop_case.TOOL, "encode", "-o", out, self.path("large.tga"), self.path("good.ppm")],
                                capture_output=True, timeout=60, preexec_fn=limit)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 1, err)
        self.assertRegex(err, r"large.tga: image of 6000x6000 is too large for memory")
        self.assertEqual(os.listdir(out), ["good.wpg"])

    def interrupted_batch(self, number):
        """Interrupts an encode batch once its first temporary file is there."""
        out = self.path("interrupted-%d" % number)
        os.mkdir(out)
        big = self.path("big.ppm")
        if not os.path.exists(big):
            noise_ppm(big, 800, 800)
        no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT's
        process = subprocess.Popen([interop_case.TOOL, "encode", "-j", "2", "-o", out] + [big] * 6,
                                   stderr=subprocess.PIPE, preexec_fn=no_core)
        deadline = time.monotonic() + 60
        while not any(n.endswith(".tmp") for n in os.listdir(out)) and time.monotonic() < deadline:
            time.sleep(0.005)
        process.send_signal(number)
        process.communicate(timeout=60)
        return process.returncode, out

    def test_interruptions_remove_the_temporary_files(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                status, out = self.interrupted_batch(number)
                # Ended by the signal, which a shell shows as 128 + its number.
                self.assertEqual(status, -number)
                self.assertEqual([n for n in os.listdir(out) if n.endswith(".tmp")], [])

    def test_a_file_size_limit_fails_each_file_and_leaves_nothing(self):
        out = self.path("limited")
        noise_ppm(self.path("limit.ppm"), 200, 200)
        wpg = self.path("limit.wpg")
        self.wpg_ok("encode", self.path("limit.ppm"), wpg)
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (20000, resource.RLIM_INFINITY))
        for arguments in (["encode"] + self.copies("limit.ppm", 3),
                          ["decode", "--format", "bmp"] + self.copies("limit.wpg", 3)):
            with self.subTest(command=arguments[0]):
                shutil.rmtree(out, ignore_errors=True)
                result = subprocess.run([interop_case.TOOL, arguments[0], "-o", out] + arguments[1:],
                                        capture_output=True, timeout=60, preexec_fn=limit)
                err = result.stderr.decode()
                self.assertEqual(result.returncode, 1, err)
                self.assertEqual(err.count("File too large"), 3, err)
                self.assertEqual(os.listdir(out), [])

    def test_a_full_disk_fails_each_file_and_leaves_nothing(self):
        # A small file system of its own, in a mount namespace of its own.
        noise_ppm(self.path("noise.ppm"), 300, 300)
        wpg = self.path("noise.wpg")
        self.wpg_ok("encode", self.path("noise.ppm"), wpg)
        disk = self.path("disk")
        os.mkdir(disk)
        for command, inputs in (("encode", self.copies("noise.ppm", 3)),
                                ("decode --format bmp", self.copies("noise.wpg", 3))):
            script = ('mount -t tmpfs -o size=64k tmpfs "$0" || exit 77; "$@"; echo "status $?"; ls -A "$0"')
            result = subprocess.run(["unshare", "-rm", "sh", "-c", script, disk, interop_case.TOOL]
                                    + command.split() + ["-o", disk] + inputs, capture_output=True, timeout=60)
            if result.returncode == 77 or b"unshare" in result.stderr[:40]:
                self.skipTest("no mount namespace here: " + result.stderr.decode())
            with self.subTest(command=command):
                err = result.stderr.decode()
                self.assertEqual(err.count("No space left on device"), 3, err)
                self.assertEqual(result.stdout.decode(), "status 1\n")


class Launcher(interop_case.ToolTest):
    def test_runs_through_a_symlink_and_several_at_once(self):
        if SOURCE is None or not os.path.exists(os.path.join(SOURCE, "build", "linux32", "bin", "wpg")):
            self.skipTest("no linux32 build in the source tree")
        os.mkdir(self.path("bin"))
        os.symlink(os.path.join(SOURCE, "wpg"), self.path("bin/wpg"))
        runs = [subprocess.Popen([self.path("bin/wpg"), "--version"], cwd=self.dir, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) for _ in range(3)]
        for run in runs:
            out, err = run.communicate(timeout=300)
            self.assertEqual(run.returncode, 0, err)
            self.assertRegex(out.decode(), r"^wpg \d")

    def test_build_runs_a_bounded_number_of_jobs(self):
        # A cmake on PATH before the real one notes the launcher's build call.
        if SOURCE is None or not os.path.exists(os.path.join(SOURCE, "build", "linux32", "build.ninja")):
            self.skipTest("no linux32 build in the source tree")
        os.mkdir(self.path("stub-bin"))
        log = self.path("cmake.log")
        with open(self.path("stub-bin/cmake"), "w") as f:
            f.write('#!/bin/sh\necho "$*" >> "%s"\nexec "%s" "$@"\n' % (log, shutil.which("cmake")))
        os.chmod(self.path("stub-bin/cmake"), 0o755)
        default = min(4, max(1, len(os.sched_getaffinity(0)) // 2))  # as nproc counts
        for jobs_variable, jobs in ((None, default), ("2", 2)):
            env = dict(os.environ, PATH=self.path("stub-bin") + os.pathsep + os.environ["PATH"])
            env.pop("WPG_BUILD_JOBS", None)
            if jobs_variable is not None:
                env["WPG_BUILD_JOBS"] = jobs_variable
            if os.path.exists(log):
                os.remove(log)
            result = subprocess.run([os.path.join(SOURCE, "wpg"), "--version"], env=env, capture_output=True,
                                    timeout=300)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(log) as f:
                builds = [line.split() for line in f if line.startswith("--build")]
            self.assertEqual(len(builds), 1, builds)
            self.assertEqual(builds[0][builds[0].index("-j") + 1], str(jobs), builds)


@unittest.skipUnless(os.name == "posix", "Linux only")
class UnderWine(interop_case.ToolTest):
    """The Windows build's own cases, under Wine."""

    def setUp(self):
        if WINDOWS is None:
            self.skipTest("no Windows build")

    def wine(self, *arguments):
        result = subprocess.run(WINDOWS + list(arguments), cwd=self.dir, capture_output=True, timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")

    def test_large_address_aware(self):
        with open(WINDOWS[-1], "rb") as f:
            image = f.read(4096)
        header = struct.unpack_from("<I", image, 0x3C)[0]
        characteristics = struct.unpack_from("<H", image, header + 22)[0]
        self.assertTrue(characteristics & 0x0020, hex(characteristics))

    def test_cases(self):
        readers.write_ppm(self.path("good.ppm"), 5, 3, bytes(range(45)))
        shutil.copy(self.path("good.ppm"), self.path("PHOTO.ppm"))
        os.mkdir(self.path("folder.wpg"))
        photo = "my photo é 写真"
        status, _, err = self.wine("encode", "good.ppm", photo + ".wpg")
        self.assertEqual(status, 0, err)
        status, _, err = self.wine("decode", photo + ".wpg", photo + ".png")
        self.assertEqual(status, 0, err)
        self.assertEqual(readers.magick(self.path(photo + ".png"))[:2], (5, 3))
        status, _, err = self.wine("encode", photo + ".png", photo + " 2.wpg")
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.exists(self.path(photo + " 2.wpg")))
        cases = [
            (["encode", "good.ppm", "folder.wpg"], 1, "folder.wpg: is a directory"),
            (["decode", "folder.wpg", "out.png"], 1, "folder.wpg: cannot open: Is a directory"),
            (["encode", "--force", "good.ppm", "GOOD.PPM"], 1, "GOOD.PPM: is the input"),
        ]
        for arguments, expected, words in cases:
            with self.subTest(arguments=arguments):
                status, _, err = self.wine(*arguments)
                self.assertEqual(status, expected, err)
                self.assertRegex(err, "^wpg: " + words)
        # Two names that differ only in case would be one file on Windows;
        # -o keeps a folder named with either separator.
        shutil.copy(self.path("good.ppm"), self.path("photo.ppm"))
        os.mkdir(self.path("sub"))
        shutil.copy(self.path("good.ppm"), self.path("sub/kept.ppm"))
        status, _, err = self.wine("encode", "-o", "cased", "photo.ppm", "PHOTO.ppm", "sub\\kept.ppm")
        self.assertEqual(status, 1, err)
        self.assertIn("none of them is converted", err)
        self.assertEqual(os.listdir(self.path("cased")), ["sub"])
        self.assertEqual(os.listdir(self.path("cased/sub")), ["kept.wpg"])
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".tmp")], [])


if __name__ == "__main__":
    if len(sys.argv) > 3:
        windows_tool, source = os.path.abspath(sys.argv.pop(2)), os.path.abspath(sys.argv.pop(2))
        SOURCE = source
        if os.path.exists(windows_tool):
            prefix = os.path.join(os.path.dirname(os.path.dirname(windows_tool)), "wineprefix")
            WINDOWS = [os.path.join(source, "scripts", "wine-run"), prefix, windows_tool]
    interop_case.main()
