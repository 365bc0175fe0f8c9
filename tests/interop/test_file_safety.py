#!/usr/bin/env python3
"""A user's files through crashes, pipes and other users: what reaches the
disk before a file is replaced (seen by strace), a reader that goes away, a
signal while the standard output waits, -n with the standard output,
symbolic links in shared folders, files past 4 GiB and long names. The
Windows build's own cases run under Wine, when it is built.

usage: test_file_safety.py TOOL [WINDOWS_TOOL SOURCE_DIR]"""
import os
import pwd
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import interop_case
import readers
from wpg_bytes import HEADER, spread_palette, wpg_file

OLD = b"an existing file that must survive"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
WINDOWS = None  # [wine-run, prefix, wpg.exe] when the Windows build is there


def noise_ppm(path, width, height):
    """An image that codes to about a byte a pixel."""
    data = bytes((i * 2654435761 >> 13) & 0xFF for i in range(width * height * 3))
    readers.write_ppm(path, width, height, data)


class SafetyTest(interop_case.ToolTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        readers.write_ppm(os.path.join(cls.dir, "good.ppm"), 5, 3, bytes(range(45)))
        with open(os.path.join(cls.dir, "good.wpg"), "wb") as f:
            f.write(wpg_file(4, 2, 8, [4, 1, 2, 3, 4, 0x84, 5], spread_palette(256)))

    def old_file(self, name, mode=0o644):
        path = self.path(name)
        if os.path.exists(path):
            os.chmod(path, 0o644)
        with open(path, "wb") as f:
            f.write(OLD)
        os.chmod(path, mode)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def temporaries(self, directory):
        return [n for n in os.listdir(directory) if n.endswith(".tmp")]


@unittest.skipUnless(shutil.which("strace"), "no strace")
class Durability(SafetyTest):
    """The temporary file is created exclusively, 0600 or at once with the
    mode of the file it replaces, written through that one descriptor, and,
    when it replaces a file, flushed before the rename and the folder after;
    a new file is not flushed."""

    def traced(self, *arguments):
        log = self.path("trace.log")
        result = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                                 "trace=open,openat,write,pwrite64,fchmod,fsync,fdatasync,rename,renameat2",
                                 interop_case.TOOL] + list(arguments),
                                cwd=self.dir, capture_output=True, timeout=120, preexec_fn=lambda: os.umask(0o022))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        with open(log) as f:
            # "PID call(arguments) = result", without the process ids.
            return [re.sub(r"\s+= ", " = ", line.split(None, 1)[1]) for line in f if " = " in line]

    def test_what_reaches_the_disk_before_a_replace(self):
        cases = [
            # (command, output, existing file's mode or None, mode while written, flushed)
            (["encode", "good.ppm"], "kept.wpg", 0o640, "0640", True),
            (["decode", "good.wpg"], "private.png", 0o600, "0600", True),
            (["encode", "good.ppm"], "new.wpg", None, "0600", False),
            (["decode", "good.wpg"], "new.bmp", None, "0600", False),
        ]
        for command, output, existing, mode, flushed in cases:
            with self.subTest(command=command[0], output=output):
                if existing is not None:
                    self.old_file(output, existing)
                calls = self.traced(*command, output)
                created = [i for i, c in enumerate(calls) if "O_EXCL" in c and ".tmp" in c]
                self.assertEqual(len(created), 1, calls)
                start = created[0]
                name, descriptor = re.search(r'"([^"]*\.tmp)".*, 0600\) = (\d+)', calls[start]).groups()
                # Never opened again by name.
                self.assertEqual([c for c in calls if '"%s"' % name in c and c.startswith("open")], [calls[start]])
                later = calls[start + 1:]
                writes = [i for i, c in enumerate(later) if c.startswith(("write(", "pwrite64("))]
                renamed = [i for i, c in enumerate(later) if c.startswith("rename") and name in c]
                self.assertEqual(len(renamed), 1, later)
                if existing is not None:
                    chmod = later.index("fchmod(%s, %s) = 0\n" % (descriptor, mode))
                    self.assertLess(chmod, writes[0])
                    synced = later.index("fsync(%s) = 0\n" % descriptor)
                    self.assertLess(synced, renamed[0])
                    folder = [i for i, c in enumerate(later) if "O_DIRECTORY" in c and i > renamed[0]]
                    folder_descriptor = later[folder[0]].rsplit("= ", 1)[1].strip()
                    self.assertIn("fsync(%s) = 0\n" % folder_descriptor, later[folder[0]:])
                    self.assertEqual(stat.S_IMODE(os.stat(self.path(output)).st_mode), existing)
                else:
                    self.assertEqual([c for c in later if c.startswith(("fsync", "fdatasync"))], [])
                    self.assertIn("fchmod(%s, 0644) = 0\n" % descriptor, later[:renamed[0]])
                self.assertEqual(self.temporaries(self.dir), [])


class PipesAndSignals(SafetyTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        noise_ppm(os.path.join(cls.dir, "big.ppm"), 1000, 1000)
        subprocess.run([interop_case.TOOL, "encode", os.path.join(cls.dir, "big.ppm"),
                        os.path.join(cls.dir, "big.wpg")], check=True, capture_output=True, timeout=120)

    def scratch(self, name):
        """A TMPDIR of the case's own."""
        path = self.path(name)
        os.mkdir(path)
        return path, dict(os.environ, TMPDIR=path)

    def test_a_reader_that_goes_away_is_a_write_error(self):
        # `wpg decode big.wpg - | head -c 100`, and the same for encode.
        for command in (["decode", "big.wpg", "-", "--format", "bmp"], ["encode", "big.ppm", "-"]):
            with self.subTest(command=command[0]):
                scratch, environment = self.scratch("piped-" + command[0])
                process = subprocess.Popen([interop_case.TOOL] + command, cwd=self.dir, env=environment,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(len(process.stdout.read(100)), 100)
                process.stdout.close()
                err = process.stderr.read().decode()
                process.stderr.close()
                process.wait(timeout=120)
                self.assertEqual(process.returncode, 1, err)
                self.assertRegex(err, r"^wpg: big\.\w+: cannot write to the standard output: Broken pipe\n$")
                self.assertEqual(os.listdir(scratch), [])

    def test_quit_while_the_output_waits_leaves_nothing(self):
        # The standard output is a pipe nobody reads: the tool waits in the
        # copy, its temporary file in TMPDIR, when SIGQUIT comes.
        scratch, environment = self.scratch("quit")
        no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        process = subprocess.Popen([interop_case.TOOL, "decode", "big.wpg", "-", "--format", "bmp"], cwd=self.dir,
                                   env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   preexec_fn=no_core)
        deadline = time.monotonic() + 60
        while len(os.listdir(scratch)) < 1 and time.monotonic() < deadline:
            time.sleep(0.005)
        time.sleep(0.3)
        process.send_signal(signal.SIGQUIT)
        process.wait(timeout=60)
        process.stdout.close()
        self.assertEqual(process.returncode, -signal.SIGQUIT)
        self.assertEqual(os.listdir(scratch), [])

    def test_no_clobber_never_applies_to_the_standard_output(self):
        for command, start in ((["decode", "-n", "good.wpg", "-"], PNG_SIGNATURE),
                               (["encode", "-n", "good.ppm", "-"], HEADER[:4])):
            with self.subTest(command=command[0]):
                result = subprocess.run([interop_case.TOOL] + command, cwd=self.dir, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(result.stdout[:len(start)], start)
                self.assertEqual(result.stderr, b"")


@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "giving a link to another user needs root")
class LinksInSharedFolders(SafetyTest):
    """An output that is a symbolic link is written through only where the
    system's rule for links in sticky, world-writable folders allows it: the
    link is the caller's, or the folder is not both sticky and
    world-writable, or the link's owner owns the folder."""

    def test_whose_link_in_whose_folder(self):
        nobody = pwd.getpwnam("nobody").pw_uid
        victim = self.path("victim.wpg")
        cases = [
            # (folder's mode, folder's owner, link's owner, written through)
            (0o1777, 0, nobody, False),
            (0o1777, 0, 0, True),
            (0o0777, 0, nobody, True),
            (0o1777, nobody, nobody, True),
        ]
        for number, (mode, folder_owner, link_owner, allowed) in enumerate(cases):
            with self.subTest(mode=oct(mode), folder_owner=folder_owner, link_owner=link_owner):
                folder = self.path("shared-%d" % number)
                os.mkdir(folder)
                os.chmod(folder, mode)
                os.chown(folder, folder_owner, -1)
                link = os.path.join(folder, "out.wpg")
                os.symlink(victim, link)
                os.lchown(link, link_owner, -1)
                self.old_file("victim.wpg")
                status, _, err = self.wpg("encode", self.path("good.ppm"), link)
                with open(victim, "rb") as f:
                    written = f.read()
                if allowed:
                    self.assertEqual(status, 0, err)
                    self.assertEqual(written[:4], HEADER[:4])
                else:
                    self.assertEqual(status, 1)
                    self.assertRegex(err, "out.wpg': a symbolic link of another user \\(uid %d\\) in a sticky, "
                                          "world-writable folder" % nobody)
                    self.assertEqual(written, OLD)
                self.assertTrue(os.path.islink(link))
                self.assertEqual(self.temporaries(self.dir) + self.temporaries(folder), [])


class LargeFiles(SafetyTest):
    """Files past 4 GiB (sparse, so they take no room): described, checked
    and replaced by the 32-bit build."""

    def sparse_copy(self, source, name):
        path = self.path(name)
        if os.path.exists(source):
            shutil.copy(source, path)
        else:
            open(path, "wb").close()
        try:
            os.truncate(path, 5 << 30)
        except OSError as error:
            self.skipTest("no sparse files here: %s" % error)
        return path

    def test_files_past_4_gib(self):
        big = self.sparse_copy(self.path("good.wpg"), "sparse.wpg")
        out = self.wpg_ok("info", big)
        self.assertIn("4x2 8-bit", out)
        self.assertIn("%d bytes" % (5 << 30), out)
        self.assertEqual(self.wpg_ok("check", big), big + ": ok (4x2, 8-bit)\n")
        for command, output in ((["decode", self.path("good.wpg")], "huge.png"),
                                (["encode", self.path("good.ppm")], "huge.wpg")):
            with self.subTest(replacing=output):
                target = self.sparse_copy("", output)
                self.wpg_ok(*command, target)
                self.assertLess(os.path.getsize(target), 10000)
        self.assertEqual(self.temporaries(self.dir), [])


class LongNames(SafetyTest):
    def test_names_up_to_the_systems_limit(self):
        # 255 bytes, the most a folder entry holds; the temporary file's name
        # must not go past it.
        stem = "n" * 251
        for command, output in ((["encode", "good.ppm"], stem + ".wpg"), (["decode", stem + ".wpg"], stem + ".png"),
                                (["encode", "good.ppm"], stem + ".wpg")):
            with self.subTest(command=command[0], replacing=os.path.exists(self.path(output))):
                result = subprocess.run([interop_case.TOOL] + command + [output], cwd=self.dir, capture_output=True,
                                        timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(readers.magick(self.path(stem + ".png"))[:2], (5, 3))
        self.assertEqual(self.temporaries(self.dir), [])


@unittest.skipUnless(os.name == "posix", "Linux only")
class UnderWine(SafetyTest):
    """The Windows build: wildcards expanded as Windows programs expand them,
    a read-only file replaced only with --force (and read-only still), long
    names, -n with the standard output."""

    def setUp(self):
        if WINDOWS is None:
            self.skipTest("no Windows build")

    def wine(self, *arguments):
        result = subprocess.run(WINDOWS + list(arguments), cwd=self.dir, capture_output=True, timeout=120)
        return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")

    def relayed(self, *arguments):
        """The file calls of the tool's thread that puts the file in place,
        from Wine's relay trace: [(call, first argument)]."""
        self.wine("--version")  # the prefix made, by wine-run
        environment = dict(os.environ, WINEPREFIX=os.path.realpath(WINDOWS[1]), WINEDEBUG="+relay",
                           WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            environment.pop(name, None)
        result = subprocess.run(["wine", WINDOWS[2]] + list(arguments), cwd=self.dir, env=environment,
                                capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        calls = re.findall(r"^([0-9a-f]+):Call KERNEL32\.(FlushFileBuffers|ReplaceFileW|MoveFileExW)\(([^,)]*)",
                           result.stderr.decode("utf-8", "replace"), re.MULTILINE)
        placing = [thread for thread, call, _ in calls if call != "FlushFileBuffers"]
        self.assertEqual(len(placing), 1, calls)
        return [(call, argument) for thread, call, argument in calls if thread == placing[0]]

    def test_replacing_flushes_first(self):
        self.old_file("flushed.wpg")
        calls = self.relayed("encode", "good.ppm", "flushed.wpg")
        self.assertEqual([call for call, _ in calls], ["FlushFileBuffers", "ReplaceFileW"])
        self.assertIn("flushed.wpg", calls[1][1])
        if os.path.exists(self.path("fresh.wpg")):
            os.remove(self.path("fresh.wpg"))
        calls = self.relayed("encode", "good.ppm", "fresh.wpg")
        self.assertEqual([call for call, _ in calls], ["MoveFileExW"])

    def test_the_module_is_found_in_a_folder_of_any_name(self):
        # Not in any 8-bit code page: found and loaded by its UTF-16 name.
        folder = self.path("programs é 写真")
        os.makedirs(folder, exist_ok=True)
        built = os.path.dirname(WINDOWS[2])
        for name in ("wpg.exe", "wpgfilter.dll", "kitrt.dll"):
            shutil.copy(os.path.join(built, name), folder)
        result = subprocess.run(WINDOWS[:2] + [os.path.join(folder, "wpg.exe"), "info", "good.wpg"], cwd=self.dir,
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        self.assertRegex(result.stdout.decode(), "^good.wpg WPG 4x2 8-bit")

    def test_cases(self):
        os.makedirs(self.path("globo"), exist_ok=True)
        for name in ("one.ppm", "two.ppm"):
            shutil.copy(self.path("good.ppm"), self.path("globo/" + name))
        self.old_file("locked.wpg", 0o444)
        stem = "w" * 251
        cases = [
            # (arguments, exit status, what must hold afterwards)
            (["encode", "globo/*.ppm", "-o", "expanded"],
             0, lambda: sorted(os.listdir(self.path("expanded/globo"))) == ["one.wpg", "two.wpg"]),
            (["encode", "good.ppm", "locked.wpg"], 1, lambda: self.read("locked.wpg") == OLD),
            (["encode", "--force", "good.ppm", "locked.wpg"],
             0, lambda: (self.read("locked.wpg")[:4] == HEADER[:4]
                         and os.stat(self.path("locked.wpg")).st_mode & 0o222 == 0)),
            (["encode", "good.ppm", stem + ".wpg"], 0, lambda: os.path.exists(self.path(stem + ".wpg"))),
            (["decode", stem + ".wpg", stem + ".png"], 0, lambda: os.path.exists(self.path(stem + ".png"))),
        ]
        for arguments, expected, holds in cases:
            with self.subTest(arguments=arguments):
                status, _, err = self.wine(*arguments)
                self.assertEqual(status, expected, err)
                self.assertTrue(holds(), err)
        status, out, err = self.wine("decode", "-n", "good.wpg", "-")
        self.assertEqual(status, 0, err)
        self.assertEqual(out[:8], PNG_SIGNATURE)
        self.assertEqual(self.temporaries(self.dir), [])


if __name__ == "__main__":
    if len(sys.argv) > 3:
        windows_tool, source = os.path.abspath(sys.argv.pop(2)), os.path.abspath(sys.argv.pop(2))
        if os.path.exists(windows_tool):
            prefix = os.path.join(os.path.dirname(os.path.dirname(windows_tool)), "wineprefix")
            WINDOWS = [os.path.join(source, "scripts", "wine-run"), prefix, windows_tool]
    interop_case.main()
