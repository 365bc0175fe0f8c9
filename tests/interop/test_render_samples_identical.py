#!/usr/bin/env python3
"""The Windows build of the renderers, under Wine, writes the same bytes as
the Linux build for the sample pictures of render/tests (SVG, and rasters at
three sizes), so that the builds are compared even where no real file is at
hand. Skipped (exit 77) when the win32 build has no render_sample_dump.

usage: test_render_samples_identical.py LINUX_DUMP WINDOWS_DUMP SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    linux, windows, source = (os.path.abspath(a) for a in sys.argv[1:4])
    if not os.path.exists(windows):
        print("skipped: no Windows build at " + windows)
        return 77
    wine = [os.path.join(source, "scripts", "wine-run"),
            os.path.join(os.path.dirname(os.path.dirname(windows)), "wineprefix"), windows]
    scratch = tempfile.mkdtemp(prefix="wpg-render-samples-")
    try:
        files = {}
        for system, command in (("linux", [linux]), ("windows", wine)):
            out = os.path.join(scratch, system)
            os.mkdir(out)
            done = subprocess.run(command + [out], capture_output=True, timeout=300)
            if done.returncode != 0:
                print("the %s build failed: %s" % (system, done.stderr.decode(errors="replace")))
                return 1
            files[system] = {name: open(os.path.join(out, name), "rb").read() for name in os.listdir(out)}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if sorted(files["linux"]) != sorted(files["windows"]) or not files["linux"]:
        print("the builds wrote different files: %s / %s" % (sorted(files["linux"]), sorted(files["windows"])))
        return 1
    differ = [name for name in sorted(files["linux"]) if files["linux"][name] != files["windows"][name]]
    for name in differ:
        print("%s: the two builds wrote different bytes" % name)
    print("%d files compared, %d differ" % (len(files["linux"]), len(differ)))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
