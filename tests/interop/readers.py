"""The three WPG readers the interop tests compare: our tool, ImageMagick
and libwpg (wpg2svg's embedded bitmap). Each gives an image as
(width, height, RGB bytes, top row first)."""
import base64
import os
import re
import struct
import subprocess
import tempfile

# Debian's ImageMagick by its own name: /usr/local/bin may hold other
# programs called convert.
CONVERT = "/usr/bin/convert-im6.q16"
WPG2SVG = "/usr/bin/wpg2svg"
WPG2RAW = "/usr/bin/wpg2raw"

HERE = os.path.dirname(os.path.abspath(__file__))
# A policy of the tests' own: the stock one refuses images over 16K pixels
# a side.
MAGICK_ENV = dict(os.environ, MAGICK_CONFIGURE_PATH=os.path.join(HERE, "magick"))


class ReaderFailed(Exception):
    pass


def run(command, **options):
    return subprocess.run(command, capture_output=True, timeout=120, **options)


def parse_ppm(data):
    match = re.match(rb"P([56])\s+(\d+)\s+(\d+)\s+255\s", data)
    if not match:
        raise ReaderFailed("not a PPM/PGM file")
    width, height = int(match.group(2)), int(match.group(3))
    pixels = data[match.end():]
    if match.group(1) == b"5":
        pixels = bytes(v for v in pixels for _ in range(3))
    return width, height, pixels


def ours(tool, path):
    """Our tool's decode, as PPM."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.ppm")
        result = run([tool, "decode", path, out])
        if result.returncode != 0:
            raise ReaderFailed(result.stderr.decode(errors="replace").strip())
        with open(out, "rb") as f:
            return parse_ppm(f.read())


def magick(path):
    """ImageMagick's reading of any image file, as PPM."""
    result = run([CONVERT, path, "-depth", "8", "ppm:-"], env=MAGICK_ENV)
    if result.returncode != 0 or not result.stdout:
        raise ReaderFailed(result.stderr.decode(errors="replace").strip())
    return parse_ppm(result.stdout)


def parse_bmp(data):
    """An uncompressed 24- or 32-bit BMP."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits not in (24, 32):
        raise ReaderFailed("BMP of %d bits" % bits)
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        row = data[offset + y * stride: offset + y * stride + width * step]
        rows.append(b"".join(bytes((row[i + 2], row[i + 1], row[i])) for i in range(0, len(row), step)))
    if height > 0:
        rows.reverse()
    return width, abs(height), b"".join(rows)


def libwpg(path):
    """The bitmap that wpg2svg embeds in its SVG."""
    result = run([WPG2SVG, path])
    match = re.search(rb"data:image/bmp;base64,([A-Za-z0-9+/=]+)", result.stdout)
    if result.returncode != 0 or not match:
        raise ReaderFailed("wpg2svg: " + result.stderr.decode(errors="replace").strip())
    return parse_bmp(base64.b64decode(match.group(1)))


def write_ppm(path, width, height, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))


def write_tga(path, width, height, pixels):
    """Uncompressed 24-bit TGA, its rows stored top first (descriptor 0x20)."""
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<HHBB", width, height, 24, 0x20)
    body = b"".join(bytes((pixels[i + 2], pixels[i + 1], pixels[i])) for i in range(0, len(pixels), 3))
    with open(path, "wb") as f:
        f.write(header + body)
