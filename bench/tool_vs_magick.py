#!/usr/bin/env python3
"""The wpg tool against ImageMagick, whole process, in one run.

Generates four WPG files (8000x8000 8-bit and 4-bit photo-like, 8000x8000
8-bit noise, a 20000x20000 1-bit document), then times, for each:
  check  `wpg check F`              vs `convert F null:`
  pnm    `wpg decode F x.pnm`       vs `convert F` to the same PNM type
  bmp    `wpg decode F x.bmp`       vs `convert F x.bmp`
  png    `wpg decode F x.png`       vs `convert F png:x.png`
Each command runs several times; the table shows the median wall time and
peak resident memory (/usr/bin/time) of each side, and ImageMagick's time
over ours. ImageMagick reads its policy from a private directory that lifts
its size limits, so that it takes the 20000x20000 document.

    bench/tool_vs_magick.py [--tool build/linux32/bin/wpg] [--runs 5] [--keep DIR]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from magick_peer import CONVERT, magick_environment

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- WPG files -------------------------------------------------------------

HEADER = bytes([0xFF, 0x57, 0x50, 0x43, 0x10, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0])
END = bytes([0x10, 0x00])


def record(kind, data):
    n = len(data)
    if n <= 0xFE:
        length = bytes([n])
    else:
        length = b"\xFF" + (0x8000 | (n >> 16)).to_bytes(2, "little") + (n & 0xFFFF).to_bytes(2, "little")
    return bytes([kind]) + length + data


def le16(*values):
    return b"".join(v.to_bytes(2, "little") for v in values)


def write_wpg(path, width, height, depth, palette, coded_rows):
    """coded_rows: an iterable of each row's run-length codes."""
    body = b"".join(coded_rows)
    with open(path, "wb") as f:
        f.write(HEADER + record(0x0F, bytes([1, 0]) + le16(width, height)))
        f.write(record(0x0E, le16(0, len(palette)) + b"".join(bytes(c) for c in palette)))
        f.write(record(0x0B, le16(width, height, depth, 300, 300) + body))
        f.write(END)


def code_row(row):
    """Run-length codes of one packed row: runs of three or more equal bytes
    as repeats, the rest as literal runs."""
    out = bytearray()
    literal_start = 0
    i, n = 0, len(row)

    def flush_literal(end):
        for s in range(literal_start, end, 127):
            chunk = row[s:min(end, s + 127)]
            out.append(len(chunk))
            out.extend(chunk)

    while i < n:
        j = i + 1
        while j < n and row[j] == row[i] and j - i < 127:
            j += 1
        if j - i >= 3:
            flush_literal(i)
            out.append(0x80 | (j - i))
            out.append(row[i])
            literal_start = j
        i = j if j - i >= 3 else i + 1
    flush_literal(n)
    return bytes(out)


def pack(indices, depth):
    if depth == 8:
        return bytes(indices)
    per = 8 // depth
    return bytes(sum(v << (8 - depth * (k + 1)) for k, v in enumerate(indices[i:i + per]))
                 for i in range(0, len(indices), per))


def photo_rows(width, height, depth, rng):
    """Smooth colour fields with noise, in a palette of 2^depth entries:
    rows from a pool of coded rows whose gradient follows the height, some
    stretches flat, most with a level or two of noise."""
    levels = 1 << depth
    pool_size = 64
    pool = []
    for k in range(pool_size):
        row = []
        for x in range(width):
            base = (x * levels) // width + (k * levels) // (2 * pool_size)
            noisy = (x // 400) % 4 != 0
            row.append((base + (rng.randint(-1, 1) if noisy else 0)) % levels)
        pool.append(code_row(pack(row, depth)))
    return (pool[min(pool_size - 1, (y * pool_size) // height + rng.randint(-2, 2)) % pool_size]
            for y in range(height))


def photo_palette(depth):
    n = 1 << depth
    return [((i * 255) // (n - 1), (128 + (i * 511) // n) % 256, 255 - (i * 200) // (n - 1)) for i in range(n)]


def noise_rows(width, height, rng):
    for _ in range(height):
        row = rng.randbytes(width)
        yield b"".join(bytes([len(row[s:s + 127])]) + row[s:s + 127] for s in range(0, width, 127))


def document_rows(width, height, rng):
    """A scanned page: white, with lines of text 40 rows high every 100 rows
    between margins; black is index 0."""
    row_bytes = width // 8
    margin = row_bytes // 10
    blank = code_row(b"\xFF" * row_bytes)
    pool = []
    for _ in range(97):
        row = bytearray(b"\xFF" * row_bytes)
        x = margin
        while x < row_bytes - margin:
            word = rng.randint(3, 12)
            for i in range(x, min(x + word, row_bytes - margin)):
                row[i] = rng.choice((0xFF, 0xE7, 0xC3, 0x81, 0x00, 0x3C, 0xF0, 0x0F))
            x += word + rng.randint(1, 3)
        pool.append(code_row(bytes(row)))
    return (pool[rng.randrange(97)] if y % 100 >= 30 and y % 100 < 70 and margin * 8 <= y < height - margin * 8
            else blank for y in range(height))


FILES = [
    ("photo8", "8-bit photo-like 8000x8000", 8000, 8000, 8, "P6"),
    ("photo4", "4-bit photo-like 8000x8000", 8000, 8000, 4, "P6"),
    ("noise8", "8-bit noise 8000x8000", 8000, 8000, 8, "P6"),
    ("document", "1-bit document 20000x20000", 20000, 20000, 1, "P4"),
]


def make_files(directory):
    rng = random.Random(12)
    paths = {}
    for name, _, width, height, depth, _ in FILES:
        path = os.path.join(directory, name + ".wpg")
        paths[name] = path
        if os.path.exists(path):
            continue
        print("generating %s" % path, file=sys.stderr)
        if name.startswith("photo"):
            write_wpg(path, width, height, depth, photo_palette(depth), photo_rows(width, height, depth, rng))
        elif name == "noise8":
            palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)]
            write_wpg(path, width, height, depth, palette, noise_rows(width, height, rng))
        else:
            write_wpg(path, width, height, depth, [(0, 0, 0), (255, 255, 255)],
                      document_rows(width, height, rng))
    return paths


# ---- measuring -------------------------------------------------------------

def measure(command, env, runs):
    """Median wall seconds and the largest peak resident kB over runs."""
    times, peaks = [], []
    for _ in range(runs):
        start = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise SystemExit("failed: %s\n%s" % (" ".join(command), result.stderr.decode(errors="replace")))
        times.append(time.perf_counter() - start)
        peak = result.stderr.decode().strip().splitlines()[-1].split()[-1]
        peaks.append(int(peak))
    return statistics.median(times), max(peaks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(HERE, "..", "build", "linux32", "bin", "wpg"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", help="directory for the generated files, kept between runs")
    parser.add_argument("--only", help="comma-separated file names (photo8, photo4, noise8, document)")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="wpg-bench-")
    try:
        files_dir = options.keep or work
        os.makedirs(files_dir, exist_ok=True)
        paths = make_files(files_dir)
        policy_dir = os.path.join(work, "policy")
        os.mkdir(policy_dir)
        env = magick_environment(policy_dir)
        tool = os.path.abspath(options.tool)
        out = os.path.join(work, "out")

        print("%-28s %-6s %9s %9s %8s %10s %10s" %
              ("file", "task", "wpg s", "magick s", "ratio", "wpg MB", "magick MB"))
        only = options.only.split(",") if options.only else None
        for name, title, _, _, _, pnm in FILES:
            if only and name not in only:
                continue
            f = paths[name]
            magick_pnm = {"P4": "pbm:", "P5": "pgm:", "P6": "ppm:"}[pnm]
            tasks = [
                ("check", [tool, "check", f], [CONVERT, f, "null:"]),
                (pnm, [tool, "decode", f, out + ".pnm"], [CONVERT, f, magick_pnm + out + ".pnm"]),
                ("bmp", [tool, "decode", f, out + ".bmp"], [CONVERT, f, "bmp:" + out + ".bmp"]),
                ("png", [tool, "decode", f, out + ".png"], [CONVERT, f, "png:" + out + ".png"]),
            ]
            for task, ours, theirs in tasks:
                our_time, our_peak = measure(ours, env, options.runs)
                their_time, their_peak = measure(theirs, env, options.runs)
                ratio = their_time / max(our_time, 0.005)
                print("%-28s %-6s %9.3f %9.3f %7.1fx %10.1f %10.1f" %
                      (title, task, our_time, their_time, ratio, our_peak / 1024, their_peak / 1024), flush=True)
            for leftover in (".pnm", ".bmp", ".png"):
                if os.path.exists(out + leftover):
                    os.remove(out + leftover)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
