#!/usr/bin/env python3
"""The renderers against libwpg's wpg2svg, whole process, in one run.

For every WPG file of the real-file folder (../shared/realwpg beside the
project), each run starts, one file after the other and interleaved:
  svg  `wpgrender_files F out.svg`   (picture reader + SVG renderer)
  png  `wpgrender_files F out.png`   (picture reader + raster at 96 dpi + PNG)
  libwpg `wpg2svg F > out.svg`
and records each process's wall time; a last pass measures each one's
peak resident memory (GNU time's %M, which counts the program alone, not
the Python that starts it). The
table gives, over the runs, the median of each run's files per second, the
ratio of wpg2svg's time to ours, and each side's largest peak memory of any
file (with the file). Goals: SVG at least 5x faster than wpg2svg; at most
32 MB for any file.

    bench/render_vs_wpg2svg.py [--renderer build/linux32/bin/wpgrender_files]
                               [--folder ../shared/realwpg] [--runs 5]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SVG_GOAL = 5.0           # wpg2svg's time over ours, at least
MEMORY_GOAL = 32 << 20   # bytes, at most, for any file


def short_name(path):
    """A real file's name without the SOURCE__ prefix the folder's names carry."""
    return os.path.basename(path).split("__", 1)[-1]


def run(command, stdout=subprocess.DEVNULL):
    """Wall seconds of one process; exits on failure."""
    start = time.perf_counter()
    done = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr.decode(errors="replace")))
    return elapsed


def peak_memory(command, stdout=subprocess.DEVNULL):
    """Peak resident bytes of one process, by GNU time (in a pass of its own,
    so that its start does not count in the times)."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=stdout, stderr=subprocess.PIPE)
    lines = done.stderr.decode(errors="replace").strip().splitlines()
    if done.returncode != 0 or not lines:
        sys.exit("%s failed (%d): %s" % (" ".join(command), done.returncode, "\n".join(lines)))
    return int(lines[-1]) * 1024  # kilobytes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--renderer", default=os.path.join(ROOT, "build", "linux32", "bin", "wpgrender_files"))
    parser.add_argument("--folder", default=os.path.join(os.path.dirname(ROOT), "shared", "realwpg"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    files = sorted(os.path.join(args.folder, f) for f in os.listdir(args.folder) if f.lower().endswith(".wpg"))
    if not files:
        sys.exit("no WPG files in " + args.folder)
    scratch = tempfile.mkdtemp(prefix="wpg-render-bench-")
    sides = ("svg", "png", "libwpg")
    totals = {side: [] for side in sides}              # seconds of each run
    peaks = {side: (0, "") for side in sides}          # largest peak memory, and its file
    memories = {side: {f: 0 for f in files} for side in sides}  # each file's largest peak
    per_file = {side: {f: [] for f in files} for side in sides}
    try:
        def command(side, f):
            if side == "libwpg":
                return ["wpg2svg", f], os.path.join(scratch, "libwpg.svg")
            return [args.renderer, f, os.path.join(scratch, "ours." + side)], None

        for _ in range(args.runs):
            spent = {side: 0.0 for side in sides}
            for f in files:
                for side in sides:
                    arguments, out = command(side, f)
                    if out:
                        with open(out, "wb") as stream:
                            seconds = run(arguments, stdout=stream)
                    else:
                        seconds = run(arguments)
                    spent[side] += seconds
                    per_file[side][f].append(seconds)
            for side in sides:
                totals[side].append(spent[side])
        for f in files:
            for side in sides:
                arguments, out = command(side, f)
                if out:
                    with open(out, "wb") as stream:
                        memory = peak_memory(arguments, stdout=stream)
                else:
                    memory = peak_memory(arguments)
                memories[side][f] = memory
                if memory > peaks[side][0]:
                    peaks[side] = (memory, short_name(f))
    finally:
        for name in os.listdir(scratch):
            os.remove(os.path.join(scratch, name))
        os.rmdir(scratch)

    n = len(files)
    print("%d files of %s, %d runs (medians of the runs)\n" % (n, args.folder, args.runs))
    print("%-8s %10s %12s %14s %14s  %s" % ("side", "files/s", "s per run", "wpg2svg/ours", "peak memory", "file"))
    for side in sides:
        seconds = statistics.median(totals[side])
        ratios = [l / o for l, o in zip(totals["libwpg"], totals[side])]
        memory, where = peaks[side]
        print("%-8s %10.1f %12.3f %14.2f %11.1f MB  %s" % (side, n / seconds, seconds, statistics.median(ratios),
                                                          memory / 1048576, where))
    # Per file: the median over runs of wpg2svg's time over ours.
    for side in ("svg", "png"):
        ratios = sorted(statistics.median(per_file["libwpg"][f]) / statistics.median(per_file[side][f]) for f in files)
        print("\nper file, wpg2svg/%s: lowest %.2f, median %.2f, highest %.2f" % (side, ratios[0],
                                                                               statistics.median(ratios), ratios[-1]))
    # Per file: peak memory, the five largest of each side.
    for side in sides:
        largest = sorted(files, key=lambda f: -memories[side][f])[:5]
        print("\nlargest peak memory, %s: %s" % (side, ", ".join(
            "%s %.1f MB" % (short_name(f)[:-4], memories[side][f] / 1048576) for f in largest)))
        print("  median file %.1f MB" % (statistics.median(memories[side].values()) / 1048576))
    svg_ratio = statistics.median([l / o for l, o in zip(totals["libwpg"], totals["svg"])])
    worst = max(peaks["svg"][0], peaks["png"][0])
    print("\ngoals: SVG %.2fx faster than wpg2svg (goal %.0fx): %s; largest peak memory %.1f MB (goal %d MB): %s"
          % (svg_ratio, SVG_GOAL, "met" if svg_ratio >= SVG_GOAL else "NOT met", worst / 1048576,
             MEMORY_GOAL >> 20, "met" if worst <= MEMORY_GOAL else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
