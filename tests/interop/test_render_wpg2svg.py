#!/usr/bin/env python3
"""Every real WPG file in ../shared/realwpg drawn by the picture reader and
our renderers, against libwpg's wpg2svg (a black box). Both SVGs are
rasterized by rsvg-convert at one size (ours after a check that it is
well-formed XML with its page in inches and a viewBox) and compared where
either has ink: the share of ink that both have (overlap) and the mean
colour difference where both ink. A page colour that we paint and libwpg
does not is left out of a second comparison. Our own raster is held to
rsvg-convert's rendering of our SVG the same way. Files where we believe
libwpg is wrong are listed in KNOWN_DIFFERENCES with the reason; for them
we ask that our picture has ink and that it does differ. Damaged files must
be refused with a message or drawn. Skipped (exit 77) without the folder,
wpg2svg or rsvg-convert.

usage: test_render_wpg2svg.py WPGRENDER_FILES REAL_WPG_FOLDER"""
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_images  # noqa: E402

WIDTH = 240                 # pixels across; the height keeps our page's proportions
LEAST_OVERLAP = 0.80        # with wpg2svg's picture
MOST_COLOR_DIFFERENCE = 48  # of 255, mean over pixels both ink
LEAST_OWN_OVERLAP = 0.90    # our raster with rsvg-convert's rendering of our SVG
MOST_OWN_DIFFERENCE = 40

# Why a picture may differ from wpg2svg's, and why we keep ours.
REASONS = {
    "page": "the page colour, from the brush that Start_WPG owns (not white here), is painted under the "
            "picture; libwpg leaves the page unpainted",
    "scale": "objects whose matrix scales y by another factor than x: libwpg scales their y by the x factor "
             "(a bar stretched to the page's height comes out far taller, or off the page); the matrix as the "
             "format gives it keeps them on the page where they belong",
    "group": "version-2 group matrices: libwpg ignores them, so grouped objects land at their untransformed "
             "place and size",
    "transformation": "version-1 transformation record 0x2E: libwpg ignores it, so the ellipses it places float "
                      "in the middle of the page instead of sitting in their ornaments",
    "curved-polygon": "version-1 curved polygons 0x1F: libwpg does not draw them at all",
    "hairline": "version-1 line width 1 is a hairline; libwpg draws it 1/1200 inch wide, almost invisible, "
                "where we draw 1/96 inch (one pixel at 96 dpi)",
    "gradient": "gradient direction: libwpg turns every gradient a quarter turn from its angle (angle 0 runs "
                "top to bottom); the reader runs it along the angle from the x axis, as the format measures "
                "angles (which one the program that wrote the file meant is not settled)",
    "bitmap-4bit": "libwpg's picture of this 4-bit type-1 bitmap is a smear of colours; ours is the 31 x 32 "
                   "icon its rows decode to (the module's own row decoder gives the same pixels)",
    "row-repeat": "libwpg draws these two bitmaps (whose rows use the row-repeat code 00 n) as short strips; "
                  "read as n rows in all, both end exactly on their records' last byte and show the icon",
    "empty": "libwpg's SVG of this file draws nothing",
}

# file (its name without the SOURCE__ prefix the folder's names carry): the
# differences from wpg2svg's picture, besides the page colour: a
# file whose SVG paints its page (REASONS["page"]) is compared both as it is
# and without that colour, and matches when either does.
KNOWN_DIFFERENCES = {
    "ADVRTISE_ADVERT8.wpg": {"scale"},
    "AGRCLTRE_AGR2.wpg": {"scale", "group"},
    "AGRCLTRE_AGR6.wpg": {"scale"},
    "BEVERAGE_BEVERA9.wpg": {"scale", "group"},
    "BORDERS_BARS06P.wpg": {"transformation"},
    "BORDERS_BD_HAND2.wpg": {"curved-polygon"},
    "BORDERS_BD_RIBB1.wpg": {"curved-polygon"},
    "BORDERS_BORD02P.wpg": {"transformation"},
    "BORDERS_BORD17.wpg": {"curved-polygon"},
    "BORDERS_BORD44P.wpg": {"hairline"},
    "BORDERS_BORD45P.wpg": {"transformation"},
    "BORDERS_CORNR03.wpg": {"curved-polygon"},
    "BORDERS_V_BAR09.wpg": {"curved-polygon"},
    "CMNICATE_COMMUN6.wpg": {"gradient"},
    "CONSTRCT_CONST2.wpg": {"scale", "group"},
    "CONSTRCT_CONST9.wpg": {"scale"},
    "ENGINEER_ENG7.wpg": {"scale"},
    "FASHION_FASHN8.wpg": {"gradient"},
    "FITNESS_FIT1.wpg": {"scale", "group"},
    "FOOD_FOODS6.wpg": {"scale"},
    "INDUSTRY_INDUST7.wpg": {"scale"},
    "MEDICAL_MED10.wpg": {"scale", "group"},
    "MEDICAL_MED8.wpg": {"scale"},
    "MRCHNDIS_GEN6.wpg": {"scale"},
    "MRCHNDIS_GEN9.wpg": {"scale", "group"},
    "QUICKART_ROSE.wpg": {"gradient"},
    "RETAIL_RETAIL9.wpg": {"scale"},
    "SCIENCE_SCI4.wpg": {"group"},
    "SOAPS_SOAP5.wpg": {"scale", "group"},
    "TRANSPRT_TRANS9.wpg": {"scale", "group"},
    "input1_4.wpg": {"bitmap-4bit"},
    "input1_8_1.wpg": {"row-repeat"},
    "input.wpg": {"empty"},
}

# Our SVG's page colour: the first rect, right after the svg element.
PAGE_RECT = re.compile(rb'(?<=>\n)<rect x="0" y="0" [^>]*/>\n')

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


def known_key(name):
    """A real file's name without its SOURCE__ prefix."""
    return name.split("__", 1)[-1]


def examine(path):
    """The figures for one file, or the reason it failed."""
    name = os.path.basename(path)
    stem = os.path.join(SCRATCH, name[:-4])
    ours_svg, ours_png = stem + ".ours.svg", stem + ".ours.png"
    for out in (ours_svg, ours_png):
        result = subprocess.run([RENDERER, path, out], capture_output=True, timeout=300)
        if result.returncode != 0:
            return name, "our renderer failed (%s): %s" % (out[-3:], result.stderr.decode().strip())
    # Well-formed XML, an svg root with its page in inches and a viewBox.
    try:
        root = xml.etree.ElementTree.parse(ours_svg).getroot()
    except xml.etree.ElementTree.ParseError as error:
        return name, "our SVG is not well-formed XML: %s" % error
    if (root.tag != "{http://www.w3.org/2000/svg}svg" or not root.get("width", "").endswith("in")
            or not root.get("height", "").endswith("in") or len(root.get("viewBox", "").split()) != 4):
        return name, "our SVG lacks its svg element's width, height (in inches) or viewBox"
    theirs = subprocess.run(["wpg2svg", path], capture_output=True, timeout=300)
    theirs_svg = stem + ".libwpg.svg"
    with open(theirs_svg, "wb") as f:
        f.write(theirs.stdout)
    inches = page_size(ours_svg)
    width, height = WIDTH, max(1, round(WIDTH * inches[1] / inches[0]))
    render_images.rasterize(ours_svg, stem + ".ours-rsvg.png", width, height)
    _, _, ours = render_images.read_png(stem + ".ours-rsvg.png")
    # The same without the page colour, for files whose page libwpg leaves unpainted.
    with open(ours_svg, "rb") as f:
        text = f.read()
    bare_svg = stem + ".bare.svg"
    page = PAGE_RECT.search(text)
    painted = page is not None and b'fill="#ffffff"' not in page.group(0)
    with open(bare_svg, "wb") as f:
        f.write(PAGE_RECT.sub(b"", text, count=1))
    render_images.rasterize(bare_svg, stem + ".bare.png", width, height)
    _, _, bare = render_images.read_png(stem + ".bare.png")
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
    return name, (render_images.compare(ours, libwpg), render_images.compare(raster, ours), libwpg_drew,
                  render_images.compare(bare, libwpg), painted)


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
    print("%-44s %8s %6s %8s %6s %8s %6s  %s" % ("file", "overlap", "colour", "bare", "colour", "raster", "colour",
                                                 "note"))
    for name, figures in results:
        if isinstance(figures, str):
            failures.append("%s: %s" % (name, figures))
            print("%-44s %s" % (name, figures))
            continue
        (overlap, difference, ink, _), (own_overlap, own_difference, _, _), libwpg_drew, bare, painted = figures
        note = ""
        if ink == 0:
            failures.append("%s: our picture is blank" % name)
        if own_overlap < LEAST_OWN_OVERLAP or own_difference > MOST_OWN_DIFFERENCE:
            failures.append("%s: our raster differs from our SVG (overlap %.3f, colour %.1f)"
                            % (name, own_overlap, own_difference))
        matches = overlap >= LEAST_OVERLAP and difference <= MOST_COLOR_DIFFERENCE
        bare_matches = painted and bare[0] >= LEAST_OVERLAP and bare[1] <= MOST_COLOR_DIFFERENCE
        if known_key(name) in KNOWN_DIFFERENCES:
            listed = KNOWN_DIFFERENCES[known_key(name)]
            note = "known: " + ", ".join(sorted(listed | ({"page"} if painted else set())))
            if matches or bare_matches:
                note = "MATCHES, though listed as a known difference"
                failures.append("%s: matches wpg2svg, though listed as a known difference" % name)
        elif not libwpg_drew:
            note = "wpg2svg drew nothing"
        elif bare_matches and not matches:
            note = "known: page"
        elif not matches:
            failures.append("%s: differs from wpg2svg (overlap %.3f, colour %.1f%s)"
                            % (name, overlap, difference,
                               "; without our page colour %.3f, %.1f" % bare[:2] if painted else ""))
            note = "DIFFERS"
        print("%-44s %8.3f %6.1f %8.3f %6.1f %8.3f %6.1f  %s" % (name, overlap, difference, bare[0], bare[1],
                                                                 own_overlap, own_difference, note))
    # Damaged files: refused with a message or drawn, never a crash.
    damaged = os.path.join(folder, "damaged")
    if os.path.isdir(damaged):
        for name in sorted(os.listdir(damaged)):
            for extension in ("svg", "png"):
                out = os.path.join(tempfile.gettempdir(), "wpg-render-damaged-%d.%s" % (os.getpid(), extension))
                done = subprocess.run([RENDERER, os.path.join(damaged, name), out], capture_output=True, timeout=60)
                if os.path.exists(out):
                    os.remove(out)
                message = done.stderr.decode(errors="replace").strip()
                if done.returncode not in (0, 1) or (done.returncode == 1 and not message):
                    failures.append("damaged/%s (%s): exit status %d, %r" % (name, extension, done.returncode,
                                                                              message))
    unused = sorted(set(KNOWN_DIFFERENCES) - {known_key(name) for name, _ in results})
    for name in unused:
        failures.append("%s: listed as a known difference but not in %s" % (name, folder))
    print("\nKnown differences:")
    for kind, reason in REASONS.items():
        print("  %s: %s" % (kind, reason))
    if failures:
        print("\n%d problems:\n  %s" % (len(failures), "\n  ".join(failures)))
        return 1
    print("\n%d files: all match wpg2svg or differ for a known reason" % len(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
