#!/usr/bin/env python3
"""Small hostile GIF files: each declares far more pixels than its size would suggest. Readers
that allocate what the headers declare, or keep every decoded frame, run out of memory or time
on them. The end-to-end test (tests/e2e/bombs_e2e.py) runs gifkit on them under a 2 GB
address-space limit, the fuzz regression tests replay them, and the large ones that are not
stored here are made by the functions below when the test runs.

    python3 make_bombs.py [DIR]     (default: the folder of this script; output is deterministic)
"""
import os
import struct
import sys

TWO_COLOURS = bytes([0, 0, 0, 255, 255, 255])
GREYS = bytes(v for i in range(256) for v in (i, i, i))


def header(width, height, table=TWO_COLOURS):
    flags = 0
    if table:
        flags = 0x80 | 0x70 | ((len(table) // 3 - 1).bit_length() - 1)
    return b"GIF89a" + struct.pack("<HHBBB", width, height, flags, 0, 0) + (table or b"")


def image(width, height, data, m=2, left=0, top=0):
    """An image descriptor without a local table, then `data` (LZW bytes) as sub-blocks."""
    out = bytearray(b"\x2c" + struct.pack("<HHHHB", left, top, width, height, 0))
    out.append(m)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def pack(codes, widths):
    bits = nbits = 0
    out = bytearray()
    for code, width in zip(codes, widths):
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits)
    return bytes(out)


# Codes 4 (clear), 0, then 5 (end) at 3 bits: the smallest valid data of code size 2.
TINY = pack([4, 0, 5], [3, 3, 3])


def long_strings(code_bytes):
    """Code size 8 data whose strings grow to 4000 pixels and more: every code is the next free
    slot until the table is full, then the last slot over and over (about 3,800 pixels per 12-bit
    code)."""
    codes, widths = [256, 0], [9, 9]
    width, slot = 9, 258
    while slot < 4096:
        codes.append(slot)
        widths.append(width)
        slot += 1
        if slot == 1 << width and width < 12:
            width += 1
    total_bits = code_bytes * 8
    while sum(widths) + 12 <= total_bits:
        codes.append(4095)
        widths.append(12)
    return pack(codes, widths)


def many_frames(count, width, height, screen=16):
    """`count` frames of width x height, a few bytes each, on a small 256-colour screen."""
    out = bytearray(header(screen, screen, GREYS))
    frame = image(width, height, pack([256, 7, 257], [9, 9, 9]), m=8)
    out += frame * count
    return bytes(out + b"\x3b")


def extension_of_tiny_sub_blocks(label, megabytes):
    """A picture with one extension (0xFE comment, 0xFF application, 0x01 plain text) whose data
    is written as 1-byte sub-blocks: `megabytes` MB of them."""
    fixed = {0xFE: b"", 0xFF: b"\x0bXMP DataXMP", 0x01: b"\x0c" + bytes(12)}[label]
    blocks = megabytes * 1_000_000 // 2
    return (header(1, 1) + bytes([0x21, label]) + fixed + b"\x01c" * blocks + b"\x00"
            + image(1, 1, TINY) + b"\x3b")


def bombs():
    yield "screen-and-frame-65535.gif", header(65535, 65535) + image(65535, 65535, TINY) + b"\x3b"
    yield "huge-screen-tiny-frame.gif", header(65535, 65535) + image(1, 1, TINY) + b"\x3b"
    yield "tall-screen.gif", header(6727, 65351) + image(1, 1, TINY) + b"\x3b"
    frames = b"".join(image(65535, 65535, long_strings(2000), m=8) for _ in range(6))
    yield "six-frames-65535.gif", header(1, 1, GREYS) + frames + b"\x3b"
    # Within the default budget one by one (16 million pixels each), 16 GB all together.
    yield "thousand-frames-4000.gif", many_frames(1000, 4000, 4000)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, data in bombs():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
