"""Rasterizing SVG with rsvg-convert and comparing the rasters by their ink,
for the renderers' interop tests and benchmark: a small PNG reader (8-bit
RGB and RGBA, the forms rsvg-convert and our raster writer produce) and the
overlap and colour figures."""
import shutil
import subprocess
import zlib

INK_THRESHOLD = 24  # a pixel this far from white in any channel is ink


def have_rsvg():
    return shutil.which("rsvg-convert") is not None


def rasterize(svg_path, png_path, width, height):
    """rsvg-convert at width x height (stretched to it), on white."""
    subprocess.run(["rsvg-convert", "-b", "white", "-w", str(width), "-h", str(height), "-o", png_path, svg_path],
                   check=True, capture_output=True, timeout=300)


def read_png(path):
    """(width, height, RGB bytes) of an 8-bit RGB or RGBA PNG, alpha over white."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG file" % path)
    pos, idat, width, height, color = 8, b"", 0, 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, color, interlace = body[8], body[9], body[12]
            if depth != 8 or color not in (2, 6) or interlace != 0:
                raise ValueError("%s: only 8-bit RGB and RGBA PNG files are read here" % path)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    pixels = bytearray()
    for line in rows:
        if channels == 3:
            pixels += line
        else:
            for i in range(0, stride, 4):
                a = line[i + 3]
                for k in range(3):
                    pixels.append((line[i + k] * a + 255 * (255 - a) + 127) // 255)
    return width, height, bytes(pixels)


def compare(a, b):
    """Ink figures of two RGB rasters of one size: (overlap, colour difference,
    ink of a, ink of b). A pixel's ink is how far its darkest channel is from
    white (0 to 255); overlap = the sum over pixels of the smaller ink of the
    two over the sum of the larger (1.0 when neither has ink), so that a faint
    line drawn a shade lighter by one rasterizer still counts as drawn by
    both. The colour difference is the mean, over pixels that both ink by
    more than INK_THRESHOLD, of the largest channel difference (0 to 255)."""
    smaller = larger = inked_a = inked_b = both = difference = 0
    for i in range(0, len(a), 3):
        pa, pb = a[i:i + 3], b[i:i + 3]
        ink_a, ink_b = 255 - min(pa), 255 - min(pb)
        smaller += min(ink_a, ink_b)
        larger += max(ink_a, ink_b)
        inked_a += ink_a > INK_THRESHOLD
        inked_b += ink_b > INK_THRESHOLD
        if ink_a > INK_THRESHOLD and ink_b > INK_THRESHOLD:
            both += 1
            difference += max(abs(pa[0] - pb[0]), abs(pa[1] - pb[1]), abs(pa[2] - pb[2]))
    overlap = smaller / larger if larger else 1.0
    return overlap, (difference / both if both else 0.0), inked_a, inked_b
