#!/usr/bin/env python3
"""A single large encode on several cores: `wpg encode` of an 8000 x 8000
photo-like colour image (millions of colours, so the palette is planned by
a median cut and every pixel mapped), whole process, against ImageMagick
reducing the same image to 256 colours and writing an 8-bit BMP (it writes
no WPG), and against the tool held to one thread (-j 1), in the same run;
medians of several runs of each, measured with /usr/bin/time (wall
seconds, CPU use, peak resident memory).

usage: bench/encode_threads.py [--runs N] [--tool build/linux32/bin/wpg] [--keep DIR]

The image (192 MB as PPM, made once in --keep DIR and reused) is a colour
ramp across the width and down the height plus a noise of 0 to 23 levels
per channel, which gives it about 2.7 million colours."""
import argparse
import os
import random
import shutil
import sys
import tempfile

from magick_peer import CONVERT, magick_environment, measure

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SIZE = 8000


def photo(path):
    """The ramp plus noise; sums of a ramp byte (at most 231) and a noise
    byte (at most 23) never carry, so a row is one big-integer addition."""
    levels = random.Random(1)
    width = 3 * SIZE
    noise = [int.from_bytes(bytes(levels.randrange(24) for _ in range(width)), "big") for _ in range(61)]
    with open(path + ".part", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (SIZE, SIZE))
        for y in range(SIZE):
            if y % 32 == 0:
                green = y * 231 // SIZE
                ramp = int.from_bytes(bytes(v for x in range(SIZE)
                                            for v in (x * 231 // SIZE, green, (x + y) * 231 // (2 * SIZE))), "big")
            f.write((ramp + noise[y % 61]).to_bytes(width, "big"))
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tool", default=os.path.join(SOURCE, "build", "linux32", "bin", "wpg"))
    parser.add_argument("--keep", help="a directory for the image, kept for later runs")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="wpg-threads-bench-")
    try:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        image = os.path.join(folder, "photo-8000.ppm")
        if not os.path.exists(image):
            photo(image)
        magick_env = magick_environment(scratch)
        out = os.path.join(scratch, "out.wpg")
        bmp = "bmp3:" + os.path.join(scratch, "out.bmp")
        cases = [
            ("nearest", [], ["+dither"]),
            ("dithered", ["--dither"], ["-dither", "FloydSteinberg"]),
        ]
        print("%-9s %-9s %8s %6s %8s    %s" % ("mapping", "program", "s", "cpu", "MB", "ratio"))
        for label, ours, theirs in cases:
            threads = measure([args.tool, "encode", image, out] + ours, args.runs)
            one = measure([args.tool, "encode", "-j", "1", image, out] + ours, args.runs)
            magick = measure([CONVERT, image] + theirs + ["-colors", "256", bmp], args.runs, env=magick_env)
            rows = [("wpg", threads, ""),
                    ("wpg -j 1", one, "%.2fx the threads' time" % (one[0] / threads[0])),
                    ("magick", magick, "%.2fx the threads' time" % (magick[0] / threads[0]))]
            for program, (seconds, cpu, peak), ratio in rows:
                print("%-9s %-9s %8.2f %5d%% %8.1f    %s" % (label, program, seconds, cpu, peak / 1024, ratio))
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
