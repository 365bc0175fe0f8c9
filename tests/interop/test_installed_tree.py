#!/usr/bin/env python3
"""The installed tree: `cmake --install` into a scratch prefix puts the tool,
the module, the kit runtime, the host library with its headers, a CMake
package and a pkg-config file there; the installed tool finds its module;
the example under examples/embed_host builds against the prefix through
find_package (with a version) and through pkg-config, with an application's
own Image, Rgb and STDCALL in scope, and runs; the manual page and the
bash completion are where man and bash find them. The installed headers are the
public ones only, each complete by itself; the library defines no global
symbol an application might also define; find_package refuses a version it
does not match and a 64-bit project, with a message, as the project's own
configure does on a 64-bit target. With a Windows build in build/win32, the
example is built against its installed tree too and run under Wine.

    test_installed_tree.py BUILD_DIR SOURCE_DIR"""
import os
import re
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
    "include/wpghost/host/wpg_host.h", "include/wpghost/host/version.h",
    "lib/cmake/wpghost/wpghostConfig.cmake", "lib/cmake/wpghost/wpghostConfigVersion.cmake",
    "lib/pkgconfig/wpghost.pc", "share/man/man1/wpg.1", "share/bash-completion/completions/wpg",
]
# Names an application may well have of its own, put in scope before the
# library's headers: none of them may clash.
APPLICATION_NAMES = """
struct Image { int id; };
struct Rgb { float red, green, blue; };
struct ThreadContext { int id; };
struct SpinLock { int id; };
struct LoadRequest { int id; };
inline int Failed(int code) { return code; }
#define STDCALL "the application's own"
#define PLATFORM "the application's own"
"""
# C functions an application may define; the library must not define them too.
APPLICATION_FUNCTIONS = """
extern "C" int HostOpen() { return 0; }
extern "C" int HostClose() { return 0; }
extern "C" int ReceiveRow() { return 0; }
extern "C" int PrepareImage() { return 0; }
extern "C" int GetImageRow() { return 0; }
extern "C" int ReleaseImage() { return 0; }
"""
CONSUMER_CMAKE = """cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
find_package(wpghost ${WANTED} REQUIRED)
add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE wpghost::wpghost)
"""


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)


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
        cls.names = os.path.join(cls.dir, "application_names.h")
        with open(cls.names, "w") as f:
            f.write("#pragma once\n" + APPLICATION_NAMES)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_files_are_installed(self):
        for name in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, name)), name)

    def test_only_public_headers_are_installed(self):
        include = os.path.join(self.prefix, "include", "wpghost")
        headers = sorted(os.path.relpath(os.path.join(d, n), include)
                         for d, _, names in os.walk(include) for n in names)
        for header in headers:
            self.assertRegex(header, r"^(host/\w+\.h|common/result_codes\.h)$")
        # Each compiles by itself, after the application's own names.
        source = os.path.join(self.dir, "each_header.cpp")
        for header in headers:
            with open(source, "w") as f:
                f.write('#include "%s"\n#include "%s"\n' % (self.names, header))
            run(["g++", "-m32", "-std=c++20", "-Wall", "-Werror", "-fsyntax-only", "-I", include, source])

    def test_64_bit_compile_stops_with_one_message(self):
        source = os.path.join(self.dir, "sixty_four.cpp")
        with open(source, "w") as f:
            f.write('#include "host/wpg_host.h"\n#include "host/wpg_check.h"\n')
        result = subprocess.run(["g++", "-m64", "-std=c++20", "-fsyntax-only", "-I",
                                 os.path.join(self.prefix, "include", "wpghost"), source],
                                capture_output=True, text=True, timeout=120)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.count("error:"), 1, result.stderr)
        self.assertIn("wpghost is a 32-bit library", result.stderr)

    def consumer(self, wanted, toolchain=True, program=""):
        """Configures (and with a program, builds) a project that asks
        find_package for version `wanted`; returns the configure's result."""
        source = os.path.join(self.dir, "consumer-%s-%s" % (wanted, toolchain))
        os.makedirs(source, exist_ok=True)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(CONSUMER_CMAKE.replace("${WANTED}", wanted))
        with open(os.path.join(source, "consumer.cpp"), "w") as f:
            f.write(program or "int main() { return 0; }\n")
        command = ["cmake", "-S", source, "-B", os.path.join(source, "build"), "-G", "Ninja",
                   "-DCMAKE_PREFIX_PATH=" + self.prefix]
        if toolchain:
            command.append("-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(SOURCE, "cmake", "toolchain-linux32.cmake"))
        return subprocess.run(command, capture_output=True, text=True, timeout=240)

    def test_find_package_checks_version_and_target(self):
        version = project_version()
        major = int(version.split(".")[0])
        cases = [  # wanted version, 32-bit toolchain, found, words of the message
            ("%d.0" % major, True, True, ""),
            (version, True, True, ""),
            ("%d.0" % (major + 1), True, False, "compatible with requested version"),
            ("%d.0" % major, False, False, "wpghost is a 32-bit library"),
        ]
        for wanted, toolchain, found, words in cases:
            result = self.consumer(wanted, toolchain)
            self.assertEqual(result.returncode == 0, found, (wanted, toolchain, result.stderr))
            self.assertIn(words, " ".join(result.stderr.split()), (wanted, toolchain))

    def test_project_configured_for_64_bits_stops_with_one_message(self):
        build = os.path.join(self.dir, "build64")
        result = subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja"], capture_output=True,
                                text=True, timeout=240)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.count("CMake Error"), 1, result.stderr)
        self.assertIn("32-bit targets only", " ".join(result.stderr.split()))

    def test_consumer_sees_version_and_closed_module(self):
        # The version macros match the project's; the library defines none of
        # an application's C functions; a session of a module that is not
        # open fails its calls with a code, not a crash; a signal handler's
        # clean-up is declared by the installed headers.
        program = """#include "%s"
#include "host/wpg_host.h"
#include <cstdio>
%s
int main()
{
    wpghost::FilterModule module;
    int code;
    {
        wpghost::HostSession session(&module);
        wpghost::WpgDescription description;
        code = wpghost::DescribeWpgFile(&session, "any.wpg", &description).code;
    }
    std::printf("%%s %%d.%%d.%%d %%d\\n", WPGHOST_VERSION_STRING, WPGHOST_VERSION_MAJOR, WPGHOST_VERSION_MINOR,
                WPGHOST_VERSION_PATCH, code == wpghost::HOST_RC_NO_MODULE);
    wpghost::RemoveTemporariesForExit();
    return 0;
}
""" % (self.names, APPLICATION_FUNCTIONS)
        result = self.consumer(project_version(), True, program)
        self.assertEqual(result.returncode, 0, result.stderr)
        build = os.path.join(self.dir, "consumer-%s-True" % project_version(), "build")
        run(["cmake", "--build", build])
        version = project_version()
        self.assertEqual(run([os.path.join(build, "consumer")]), "%s %s 1\n" % (version, version))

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
             "-DCMAKE_PREFIX_PATH=" + self.prefix], env=dict(os.environ, CXXFLAGS="-include " + self.names))
        run(["cmake", "--build", build])
        self.assertEqual(run([os.path.join(build, "palette_usage"), self.wpg]), self.expected)

    def test_windows_example_built_with_find_package(self):
        # The Windows build of the same tree, when build/win32 has one: the
        # example built with MinGW against its installed tree, run under Wine.
        windows = os.path.join(SOURCE, "build", "win32")
        if not os.path.isfile(os.path.join(windows, "bin", "wpgfilter.dll")):
            self.skipTest("no Windows build in build/win32")
        prefix = os.path.join(self.dir, "prefix-win32")
        run(["cmake", "--install", windows, "--prefix", prefix])
        build = os.path.join(self.dir, "example-win32")
        run(["cmake", "-S", os.path.join(SOURCE, "examples", "embed_host"), "-B", build, "-G", "Ninja",
             "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(SOURCE, "cmake", "toolchain-mingw-i686.cmake"),
             "-DCMAKE_PREFIX_PATH=" + prefix], env=dict(os.environ, CXXFLAGS="-include " + self.names))
        run(["cmake", "--build", build])
        out = run([os.path.join(SOURCE, "scripts", "wine-run"), os.path.join(windows, "wineprefix"),
                   os.path.join(build, "palette_usage.exe"), self.wpg])
        self.assertEqual(out.replace("\r\n", "\n"), self.expected)

    def test_example_built_with_pkg_config(self):
        if not shutil.which("pkg-config"):
            self.skipTest("pkg-config is not installed")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "wpghost"], env=env).split()
        module_dir = run(["pkg-config", "--variable=moduledir", "wpghost"], env=env).strip()
        self.assertEqual(run(["pkg-config", "--modversion", "wpghost"], env=env).strip(), project_version())
        program = os.path.join(self.dir, "palette_usage_pc")
        run(["g++", "-m32", "-include", self.names, "-o", program,
             os.path.join(SOURCE, "examples", "embed_host", "palette_usage.cpp"),
             '-DWPGHOST_MODULE_DIR="%s"' % module_dir] + flags)
        self.assertEqual(run([program, self.wpg]), self.expected)


if __name__ == "__main__":
    BUILD, SOURCE = os.path.abspath(sys.argv.pop(1)), os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
