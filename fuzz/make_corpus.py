#!/usr/bin/env python3
"""Writes the fuzz targets' starting corpora: fuzz/corpus/load/ (small WPG files,
one per feature of the format) and fuzz/corpus/save_round_trip/ (small image
descriptions in the save fuzzer's input layout). Run it from anywhere; it
replaces the files it writes and leaves others alone."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def word(value):
    return struct.pack("<H", value)


def header(major=1):
    return b"\xFFWPC" + struct.pack("<I", 16) + bytes([1, 0x16, major, 0]) + b"\0\0\0\0"


def length_field(length, form):
    if form == "short":
        return bytes([length])
    if form == "word":
        return b"\xFF" + word(length)
    return b"\xFF" + word((length >> 16) | 0x8000) + word(length & 0xFFFF)


def record(kind, data, form="short"):
    return bytes([kind]) + length_field(len(data), form) + data


def start_record(width, height):
    return record(0x0F, bytes([1, 0]) + word(width) + word(height))


def color_map(start, entries, form="short"):
    data = word(start) + word(len(entries)) + b"".join(bytes(e) for e in entries)
    return record(0x0E, data, form)


def bitmap(width, height, depth, rows, kind=0x0B, form="long", resolution=(75, 75)):
    fields = word(width) + word(height) + word(depth) + word(resolution[0]) + word(resolution[1])
    prefix = bytes(10) if kind == 0x14 else b""
    return record(kind, prefix + fields + rows, form)


END = record(0x10, b"")


def wpg(*records):
    return header() + b"".join(records)


def load_seeds():
    gray16 = [(i * 17, i * 17, i * 17) for i in range(16)]
    gray256 = [(i, i, 255 - i) for i in range(256)]
    return {
        # 1 bit, 10 x 3, white first: a literal run, a repeat run, a repeat
        # of one byte.
        "one_bit_white_first.wpg": wpg(
            start_record(10, 3), color_map(0, [(255, 255, 255), (0, 0, 0)]),
            bitmap(10, 3, 1, bytes([0x02, 0xA5, 0x5A, 0x82, 0xFF, 0x81, 0x00, 0x81, 0x0F])), END),
        # 4 bits, 7 x 2, 16 grays in the word length form.
        "four_bit_gray.wpg": wpg(
            start_record(7, 2), color_map(0, gray16, "word"),
            bitmap(7, 2, 4, bytes([0x04, 0x01, 0x23, 0x45, 0x67, 0x84, 0xEE])), END),
        # 8 bits, 300 x 4, 256 entries: a 0xFF fill with count 0 then 200, a
        # repeat run of 100, a row repeat that makes rows 1 to 3 (three rows
        # in all, the first of them the one it ends).
        "eight_bit_fill_and_row_repeat.wpg": wpg(
            start_record(300, 4), color_map(0, gray256, "word"),
            bitmap(300, 4, 8, bytes([0x80, 0x00, 0x80, 200, 0xE4, 0x11, 0x00, 0x03])), END),
        # A type 2 bitmap record, after a record of an unknown type in the long form.
        "bitmap2_after_unknown_record.wpg": wpg(
            record(0x1B, bytes(range(12)), "long"), color_map(0, [(0, 0, 0), (9, 9, 9)]),
            bitmap(3, 1, 8, bytes([0x03, 1, 2, 3]), kind=0x14, form="word")),
        # The last row overruns: accepted.
        "overrun_in_last_row.wpg": wpg(
            start_record(4, 2), bitmap(4, 2, 8, bytes([0x84, 0x01, 0x86, 0x02]))),
        # The rows stop halfway through the second row.
        "rows_cut_short.wpg": wpg(
            start_record(6, 3), bitmap(6, 3, 8, bytes([0x86, 0x07, 0x02, 0x01]))),
        # Colour maps that reach past entry 255 and start beyond it.
        "color_maps_past_255.wpg": wpg(
            color_map(250, [(i, i, i) for i in range(10)]), color_map(300, [(1, 2, 3)]),
            bitmap(2, 1, 8, bytes([0x82, 0xFB])), END),
        # A depth the load refuses.
        "two_bits_per_pixel.wpg": wpg(bitmap(8, 1, 2, bytes([0x82, 0x1B]))),
        # An end record before any bitmap, and a header one byte short.
        "end_before_bitmap.wpg": wpg(start_record(1, 1), END),
        "short_header.wpg": header()[:15],
    }


def image(flags, width, height, color_count=2, resolution=(300, 150), palette_seed=0,
          entry0=(0, 0, 0), entry1=(255, 255), failing_row=255, write_budget=0xFFFF, pixels=b""):
    def signed(value):
        return struct.pack("<h", value)
    return (bytes([flags]) + word(width) + bytes([height]) + signed(color_count)
            + signed(resolution[0] // 3) + signed(resolution[1] // 3) + bytes([palette_seed])
            + bytes(entry0) + bytes(entry1) + bytes([failing_row]) + word(write_budget) + pixels)


def save_seeds():
    noise = bytes((i * 73 + 41) & 0xFF for i in range(200))
    return {
        # 1 bit, black first and white first (saved complemented).
        "one_bit_black_first.bin": image(0x00, 13, 3, entry0=(0, 255, 255), pixels=b"\xF0\x0F\xAA\xAA\x00\x01"),
        "one_bit_white_first.bin": image(0x00, 20, 4, entry0=(255, 0, 0), failing_row=2, pixels=noise[:12]),
        # 4 bits, odd width, 16 entries, stored bottom first.
        "four_bit_bottom_first.bin": image(0x05, 9, 5, color_count=16, pixels=noise[:25]),
        # 4 bits with 100 entries (word length colour map) and a short write.
        "four_bit_100_colors.bin": image(0x21, 31, 2, color_count=100, write_budget=200, pixels=noise[:32]),
        # 8 bits: runs past 126 and literals past 125, pixels repeating the
        # input.
        "eight_bit_long_runs.bin": image(0x0A, 400, 6, palette_seed=7,
                                         pixels=bytes([5]) * 130 + noise[:130]),
        # 8 bits of noise: more coded bytes than one output buffer holds, and
        # writes that stop in the second buffer.
        "eight_bit_two_buffers.bin": image(0x2A, 200, 163, write_budget=33000, pixels=noise),
        # 8 bits, prepare answering 2, resolutions outside a word.
        "eight_bit_odd_fields.bin": image(0x12, 3, 2, resolution=(-30, 90000), pixels=b"\x01\x01\x02"),
        # No pixels: width 0, and a negative colour count.
        "empty_rows.bin": image(0x01, 0, 4, color_count=-1),
    }


def write(directory, files):
    path = os.path.join(HERE, "corpus", directory)
    os.makedirs(path, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("load", load_seeds())
    write("save_round_trip", save_seeds())
