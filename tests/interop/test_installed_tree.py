#!/usr/bin/env python3
"""The installed tree: `cmake --install` into a scratch prefix puts the tool,
the module, the kit runtime, the host library with its headers, a CMake
package and a pkg-config file there; the installed tool finds its module;
the manual page is where man finds it; the example under examples/embed_host builds against the prefix through
find_package and through pkg-config, and runs.

    test_installed_tree.py BUILD_DIR SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from coded_rows import coded_rows
from wpg_bytes import spread_palette, wpg_file

BUILD = SOURCE = None
INSTALLED = [
    "bin/wpg", "lib/libwpgfilter.so", "lib/libkitrt.so", "lib/libwinstandin.so", "lib/libwpghost.a",
    "include/wpghost/host/wpg_host.h", "include/wpghost/context/thread_context.h",
    "include/wpghost/filter/load_request.h", "lib/cmake/wpghost/wpghostConfig.cmake",
    "lib/pkgconfig/wpghost.pc", "share/man/man1/wpg.1", "share/bash-completion/completions/wpg",
]


def run(command, **options):
    result = subprocess.run(command, capture_output=True, timeout=240, **options)
    if result.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(command), result.stdout.decode(errors="replace"),
                                                   result.stderr.decode(errors="replace")))
    return result.stdout.decode()


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="wpg-install-")
        cls.prefix = os.path.join(cls.dir, "prefix")
        run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        # 3 rows of 5: indices 7, 7, 7, 2, 9 in each.
        rows = [[7, 7, 7, 2, 9]] * 3
        cls.wpg = os.path.join(cls.dir, "small.wpg")
        with open(cls.wpg, "wb") as f:
            f.write(wpg_file(5, 3, 8, coded_rows(rows, 8)[0], spread_palette(256)))
        color = spread_palette(256)[7]
        cls.expected = "%s: 5x3, 8-bit, 3 colours used, most #%02x%02x%02x (9 pixels)\n" % ((cls.wpg,) + color)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_files_are_installed(self):
        for name in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, name)), name)

    def test_installed_tool_finds_its_module(self):
        out = run([os.path.join(self.prefix, "bin", "wpg"), "check", self.wpg])
        self.assertIn("ok (5x3, 8-bit)", out)

    def test_manual_page_is_found_by_man(self):
        env = dict(os.environ, MANPATH=os.path.join(self.prefix, "share", "man"))
        self.assertEqual(run(["man", "-w", "wpg"], env=env).strip(),
                         os.path.join(self.prefix, "share", "man", "man1", "wpg.1"))

    def test_example_built_with_find_package(self):
        build = os.path.join(self.dir, "example")
        run(["cmake", "-S", os.path.join(SOURCE, "examples", "embed_host"), "-B", build, "-G", "Ninja",
             "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(SOURCE, "cmake", "toolchain-linux32.cmake"),
             "-DCMAKE_PREFIX_PATH=" + self.prefix])
        run(["cmake", "--build", build])
        self.assertEqual(run([os.path.join(build, "palette_usage"), self.wpg]), self.expected)

    def test_example_built_with_pkg_config(self):
        if not shutil.which("pkg-config"):
            self.skipTest("pkg-config is not installed")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "wpghost"], env=env).split()
        module_dir = run(["pkg-config", "--variable=moduledir", "wpghost"], env=env).strip()
        program = os.path.join(self.dir, "palette_usage_pc")
        run(["g++", "-m32", "-o", program, os.path.join(SOURCE, "examples", "embed_host", "palette_usage.cpp"),
             '-DWPGHOST_MODULE_DIR="%s"' % module_dir] + flags)
        self.assertEqual(run([program, self.wpg]), self.expected)


if __name__ == "__main__":
    BUILD, SOURCE = os.path.abspath(sys.argv.pop(1)), os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
