#!/usr/bin/env python3
"""Every real WPG file in ../shared/realwpg drawn by the picture reader and
our renderers, against libwpg's wpg2svg (a black box). Both SVGs are
rasterized by rsvg-convert at one size and compared where either has ink:
the share of inked pixels that both ink (overlap) and the mean colour
difference where both do. Our own raster is held to rsvg-convert's
rendering of our SVG the same way. Files where we believe libwpg is wrong
are listed in KNOWN_DIFFERENCES with the reason; for them we only ask that
our picture has ink. Skipped (exit 77) without the folder, wpg2svg or
rsvg-convert.

usage: test_render_wpg2svg.py WPGRENDER_FILES REAL_WPG_FOLDER"""
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_images  # noqa: E402

WIDTH = 240                 # pixels across; the height keeps our page's proportions
LEAST_OVERLAP = 0.80        # with wpg2svg's picture
MOST_COLOR_DIFFERENCE = 48  # of 255, mean over pixels both ink
LEAST_OWN_OVERLAP = 0.90    # our raster with rsvg-convert's rendering of our SVG
MOST_OWN_DIFFERENCE = 40

# file: why our picture differs from wpg2svg's and why ours is the right one.
KNOWN_DIFFERENCES = {
}

RENDERER = None
SCRATCH = None


def page_size(svg_path):
    """Width and height of an SVG's page in inches, from its svg element."""
    with open(svg_path, "rb") as f:
        head = f.read(4096).decode("utf-8", "replace")
    match = re.search(r'<svg[^>]*\swidth="([0-9.]+)in"[^>]*\sheight="([0-9.]+)in"', head)
    if not match:
        raise ValueError("%s: no page size in inches" % svg_path)
    return float(match.group(1)), float(match.group(2))


def examine(path):
    """The figures for one file, or the reason it failed."""
    name = os.path.basename(path)
    stem = os.path.join(SCRATCH, name[:-4])
    ours_svg, ours_png = stem + ".ours.svg", stem + ".ours.png"
    for out in (ours_svg, ours_png):
        result = subprocess.run([RENDERER, path, out], capture_output=True, timeout=300)
        if result.returncode != 0:
            return name, "our renderer failed (%s): %s" % (out[-3:], result.stderr.decode().strip())
    theirs = subprocess.run(["wpg2svg", path], capture_output=True, timeout=300)
    theirs_svg = stem + ".libwpg.svg"
    with open(theirs_svg, "wb") as f:
        f.write(theirs.stdout)
    inches = page_size(ours_svg)
    width, height = WIDTH, max(1, round(WIDTH * inches[1] / inches[0]))
    render_images.rasterize(ours_svg, stem + ".ours-rsvg.png", width, height)
    _, _, ours = render_images.read_png(stem + ".ours-rsvg.png")
    libwpg_drew = theirs.returncode == 0 and b"<svg" in theirs.stdout
    if libwpg_drew:
        render_images.rasterize(theirs_svg, stem + ".libwpg.png", width, height)
        _, _, libwpg = render_images.read_png(stem + ".libwpg.png")
    else:
        libwpg = b"\xff" * len(ours)
    # Our raster at the same size.
    result = subprocess.run([RENDERER, path, stem + ".small.png", "--size", "%dx%d" % (width, height)],
                            capture_output=True, timeout=300)
    if result.returncode != 0:
        return name, "our renderer failed (--size): %s" % result.stderr.decode().strip()
    _, _, raster = render_images.read_png(stem + ".small.png")
    return name, (render_images.compare(ours, libwpg), render_images.compare(raster, ours), libwpg_drew)


def main():
    global RENDERER, SCRATCH
    RENDERER = os.path.abspath(sys.argv[1])
    folder = os.path.abspath(sys.argv[2])
    if not os.path.isdir(folder):
        print("skipped: no real files at " + folder)
        return 77
    for program in ("wpg2svg", "rsvg-convert"):
        if shutil.which(program) is None:
            print("skipped: %s is not installed" % program)
            return 77
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.lower().endswith(".wpg"))
    SCRATCH = tempfile.mkdtemp(prefix="wpg-render-")
    try:
        with multiprocessing.Pool(8) as pool:
            results = pool.map(examine, files)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    failures = []
    print("%-44s %8s %6s %8s %6s  %s" % ("file", "overlap", "colour", "raster", "colour", "note"))
    for name, figures in results:
        if isinstance(figures, str):
            failures.append("%s: %s" % (name, figures))
            print("%-44s %s" % (name, figures))
            continue
        (overlap, difference, ink, _), (own_overlap, own_difference, _, _), libwpg_drew = figures
        note = ""
        if ink == 0:
            failures.append("%s: our picture is blank" % name)
        if own_overlap < LEAST_OWN_OVERLAP or own_difference > MOST_OWN_DIFFERENCE:
            failures.append("%s: our raster differs from our SVG (overlap %.3f, colour %.1f)"
                            % (name, own_overlap, own_difference))
        if name in KNOWN_DIFFERENCES:
            note = "known: " + KNOWN_DIFFERENCES[name]
        elif not libwpg_drew:
            note = "wpg2svg drew nothing"
        elif overlap < LEAST_OVERLAP or difference > MOST_COLOR_DIFFERENCE:
            failures.append("%s: differs from wpg2svg (overlap %.3f, colour %.1f)" % (name, overlap, difference))
            note = "DIFFERS"
        print("%-44s %8.3f %6.1f %8.3f %6.1f  %s" % (name, overlap, difference, own_overlap, own_difference, note))
    unused = sorted(set(KNOWN_DIFFERENCES) - {name for name, _ in results})
    for name in unused:
        failures.append("%s: listed as a known difference but not in %s" % (name, folder))
    if failures:
        print("\n%d problems:\n  %s" % (len(failures), "\n  ".join(failures)))
        return 1
    print("\n%d files: all match wpg2svg or differ for a known reason" % len(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
