"""Rows of palette indices packed and run-length coded as a WPG bitmap holds
them, for building test files of any size."""


def pack(indices, depth):
    """One row of indices, most significant bits first, the last byte filled
    out with zero bits."""
    if depth == 8:
        return bytes(indices)
    per_byte = 8 // depth
    out = bytearray()
    for i in range(0, len(indices), per_byte):
        value = 0
        for k, index in enumerate(indices[i:i + per_byte]):
            value |= index << (8 - depth * (k + 1))
        out.append(value)
    return bytes(out)


def literal(packed):
    """A packed row as literal runs of at most 127 bytes."""
    out = bytearray()
    for i in range(0, len(packed), 127):
        chunk = packed[i:i + 127]
        out += bytes([len(chunk)]) + chunk
    return bytes(out)


def repeated(value, count):
    """count copies of one byte, as repeat runs of at most 127."""
    out = bytearray()
    while count > 0:
        n = min(127, count)
        out += bytes([0x80 | n, value])
        count -= n
    return bytes(out)


def coded_rows(rows, depth):
    """Rows of indices, each coded on its own; also the offset where each
    coded row starts, for cutting a file short at a chosen row."""
    coded = bytearray()
    starts = []
    for row in rows:
        starts.append(len(coded))
        coded += literal(pack(row, depth))
    return bytes(coded), starts
