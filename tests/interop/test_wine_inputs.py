#!/usr/bin/env python3
"""The Windows tool, under Wine, reads the input forms the readers handle
(PNG of several kinds, RLE and top-down BMP, PNM and PAM, TGA, GIF, JPEG)
and the standard input to exactly the WPG files the Linux tool makes, and
refuses the same damaged files. Skipped (exit 77) when the win32 build has
no tool yet.

usage: test_wine_inputs.py LINUX_TOOL WINDOWS_TOOL SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

INPUTS = [
    ("png_reader", ["grey1.png", "grey16.png", "palette_trns.png", "rgba.png", "interlaced.png"]),
    ("bmp_reader", ["rle8.bmp", "rle4.bmp", "bits16_topdown.bmp", "bits32.bmp"]),
    ("pnm_reader", ["p1.pbm", "p4.pbm", "p6_16.ppm", "rgba.pam"]),
    ("tga_reader", ["rle24.tga", "mapped.tga", "bits16_mirrored.tga"]),
    ("gif_reader", ["interlaced.gif", "transparent.gif"]),
    ("jpeg_reader", ["progressive.jpg", "subsampled.jpg", "tiny_restart.jpg"]),
]

# Damaged copies: (name, corpus, file, bytes cut from the end).
DAMAGED = [
    ("cut.tga", "tga_reader", "rle24.tga", 2),
    ("cut.gif", "gif_reader", "interlaced.gif", 3),
    ("cut.jpg", "jpeg_reader", "progressive.jpg", 40),
]


def main():
    linux_tool, windows_tool, source = (os.path.abspath(a) for a in sys.argv[1:4])
    if not os.path.exists(windows_tool):
        print("skipped: no Windows build at " + windows_tool)
        return 77
    wine_run = [os.path.join(source, "scripts", "wine-run"),
                os.path.join(os.path.dirname(os.path.dirname(windows_tool)), "wineprefix"), windows_tool]
    scratch = tempfile.mkdtemp(prefix="wpg-wine-inputs-")
    try:
        names = []
        # Each reader's files in a folder of their own, which -o keeps.
        for corpus, files in INPUTS:
            os.mkdir(os.path.join(scratch, corpus))
            for name in files:
                shutil.copy(os.path.join(source, "fuzz", "corpus", corpus, name), os.path.join(scratch, corpus))
                names.append(corpus + "/" + name)
        for name, corpus, original, cut in DAMAGED:
            with open(os.path.join(source, "fuzz", "corpus", corpus, original), "rb") as f:
                data = f.read()
            with open(os.path.join(scratch, name), "wb") as f:
                f.write(data[:-cut])
        with open(os.path.join(scratch, "png_reader", "palette_trns.png"), "rb") as f:
            standard_input = f.read()
        outputs = {}
        for label, tool in (("linux", [linux_tool]), ("windows", wine_run)):
            def run(*arguments, given=b""):
                result = subprocess.run(tool + list(arguments), cwd=scratch, input=given, capture_output=True,
                                        timeout=300)
                if result.returncode != 0:
                    raise SystemExit("%s tool failed on %s: %s" % (label, arguments, result.stderr.decode()))
                return result.stdout
            out = "out-" + label
            run("encode", "--depth", "4", "--dither", "--out-dir", out, *names)
            for name, _, _, _ in DAMAGED:
                result = subprocess.run(tool + ["encode", name, name + ".wpg"], cwd=scratch, capture_output=True,
                                        timeout=300)
                if result.returncode != 1 or os.path.exists(os.path.join(scratch, name + ".wpg")):
                    raise SystemExit("%s tool did not refuse %s: %s" % (label, name, result.stderr.decode()))
            outputs[label] = {"stdin": run("encode", "-", "-", "--depth", "1", given=standard_input),
                              # PNG's signature holds the bytes a text-mode stream would change.
                              "stdout": run("decode", os.path.join(out, "bmp_reader", "rle8.wpg"), "-")}
            for folder, _, files in os.walk(os.path.join(scratch, out)):
                for name in files:
                    with open(os.path.join(folder, name), "rb") as f:
                        outputs[label][os.path.relpath(os.path.join(folder, name), scratch + "/" + out)] = f.read()
        if len(outputs["linux"]) != len(names) + 2:
            print("the Linux tool made %d files of %d" % (len(outputs["linux"]) - 2, len(names)))
            return 1
        differing = [key for key in outputs["linux"] if outputs["linux"][key] != outputs["windows"].get(key)]
        if differing:
            print("differ between the builds: " + ", ".join(differing))
            return 1
        print("identical: " + ", ".join(sorted(outputs["linux"])))
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
