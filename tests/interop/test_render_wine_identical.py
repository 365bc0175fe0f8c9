#!/usr/bin/env python3
"""The Windows build of the renderers, under Wine, writes exactly the bytes
the Linux build writes: SVG and PNG of every real file in ../shared/realwpg,
and a few of them also as BMP, as PPM and at another resolution. Skipped
(exit 77) without the folder or without the Windows build.

usage: test_render_wine_identical.py LINUX_RENDERER WINDOWS_RENDERER SOURCE_DIR REAL_WPG_FOLDER"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

# (output name, extra arguments); the later ones only for every tenth file.
FORMS = [("svg", []), ("png", [])]
EXTRA_FORMS = [("bmp", []), ("ppm", []), ("png", ["--dpi", "150"]), ("png", ["--size", "333x211"])]


def main():
    linux, windows, source, folder = (os.path.abspath(a) for a in sys.argv[1:5])
    if not os.path.isdir(folder):
        print("skipped: no real files at " + folder)
        return 77
    if not os.path.exists(windows):
        print("skipped: no Windows build at " + windows)
        return 77
    wine = [os.path.join(source, "scripts", "wine-run"),
            os.path.join(os.path.dirname(os.path.dirname(windows)), "wineprefix"), windows]
    files = sorted(f for f in os.listdir(folder) if f.lower().endswith(".wpg"))
    scratch = tempfile.mkdtemp(prefix="wpg-render-wine-")
    jobs = []
    for i, name in enumerate(files):
        for k, (extension, extra) in enumerate(FORMS + (EXTRA_FORMS if i % 10 == 0 else [])):
            jobs.append((name, "%s.%d.%s" % (name[:-4], k, extension), extra))

    def run(job):
        name, out, extra = job
        results = []
        for system, command in (("linux", [linux]), ("windows", wine)):
            path = os.path.join(scratch, system + "-" + out)
            done = subprocess.run(command + [os.path.join(folder, name), path] + extra, capture_output=True,
                                  timeout=300)
            if done.returncode != 0:
                return "%s: the %s build failed (%s): %s" % (out, system, " ".join(extra),
                                                             done.stderr.decode(errors="replace").strip())
            with open(path, "rb") as f:
                results.append(f.read())
        if results[0] != results[1]:
            return "%s %s: the two builds wrote different bytes" % (out, " ".join(extra))
        return None

    try:
        # One Wine start first, so that the prefix exists before the others share it.
        problems = [run(jobs[0])]
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            problems += list(pool.map(run, jobs[1:]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    problems = [p for p in problems if p]
    for p in problems:
        print(p)
    print("%d outputs of %d files compared, %d differ or failed" % (len(jobs), len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
