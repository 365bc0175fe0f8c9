"""Hand-made WPG version 1 files, byte by byte, for the interop tests."""
import struct

HEADER = bytes([0xFF, 0x57, 0x50, 0x43, 0x10, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0])


def length_field(n, form):
    """A record length in the short, word or long form."""
    if form == "short":
        assert n <= 0xFE
        return bytes([n])
    if form == "word":
        assert n < 0x8000
        return b"\xFF" + struct.pack("<H", n)
    return b"\xFF" + struct.pack("<HH", 0x8000 | (n >> 16), n & 0xFFFF)


def record(kind, data, form=None):
    if form is None:
        form = "short" if len(data) <= 0xFE else "word" if len(data) < 0x8000 else "long"
    return bytes([kind]) + length_field(len(data), form) + data


def start_record(width, height):
    return record(0x0F, bytes([1, 0]) + struct.pack("<HH", width, height))


def color_map(colors, start=0, form=None):
    data = struct.pack("<HH", start, len(colors)) + b"".join(bytes(c) for c in colors)
    return record(0x0E, data, form)


def bitmap(width, height, depth, rows, kind=1, form="long", dpi=(96, 96), placement=bytes(10)):
    """A bitmap record of type 1 (0x0B) or 2 (0x14, with ten bytes of
    rotation and placement first)."""
    fields = struct.pack("<HHHHH", width, height, depth, dpi[0], dpi[1])
    prefix = placement if kind == 2 else b""
    return record(0x0B if kind == 1 else 0x14, prefix + fields + bytes(rows), form)


END = bytes([0x10, 0x00])


def wpg_file(width, height, depth, rows, colors, **bitmap_options):
    """A whole file: header, start record, colour map, bitmap, end record."""
    map_form = bitmap_options.pop("map_form", None)
    return (HEADER + start_record(width, height) + color_map(colors, form=map_form)
            + bitmap(width, height, depth, rows, **bitmap_options) + END)


def grey_palette(count):
    step = 255 // max(1, count - 1)
    return [(i * step, i * step, i * step) for i in range(count)]


def spread_palette(count):
    """count distinct colours."""
    return [((i * 37) % 256, (i * 91 + 40) % 256, (255 - i * 13) % 256) for i in range(count)]
