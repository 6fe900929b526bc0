#!/usr/bin/env python3
"""Writes the small GIF files of this folder, each a valid GIF whose LZW code stream or colour
table takes a path that decoders have got wrong. Every file decodes the same in giflib, Pillow
and browsers; the conformance tests compare this library's decoding of them with giflib's.

    python3 make_cases.py [DIR]     (default: the folder of this script; output is deterministic)
"""
import os
import struct
import sys


def pack_codes(codes, m):
    """Packs LZW codes LSB first at the widths a decoder reads them: m + 1 after a clear code,
    one bit more whenever its next free slot reaches a power of two, 12 at most."""
    clear = 1 << m
    width, next_slot, first = m + 1, clear + 2, True
    bits, nbits = 0, 0
    out = bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
        if code == clear:
            width, next_slot, first = m + 1, clear + 2, True
        elif first:  # the first code after a clear code (or of the stream) takes no slot
            first = False
        elif next_slot < 4096:
            next_slot += 1
            if next_slot == 1 << width and width < 12:
                width += 1
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def lzw_codes(pixels, m, leading_clear=True, clear_every=None):
    """A plain greedy GIF LZW encoding; a clear code when the table fills or every
    `clear_every` codes; optionally without the leading clear code."""
    clear, end = 1 << m, (1 << m) + 1
    codes = [clear] if leading_clear else []
    table, next_slot = {}, clear + 2
    current = None
    emitted_since_clear = 0
    for p in pixels:
        if current is None:
            current = (p,)
            continue
        extended = current + (p,)
        if extended in table or len(extended) == 1:
            current = extended
            continue
        codes.append(table[current] if len(current) > 1 else current[0])
        emitted_since_clear += 1
        if next_slot < 4096:
            table[extended] = next_slot
            next_slot += 1
        if next_slot >= 4096 or (clear_every and emitted_since_clear >= clear_every):
            codes.append(clear)
            table, next_slot, emitted_since_clear = {}, clear + 2, 0
        current = (p,)
    if current is not None:
        codes.append(table[current] if len(current) > 1 else current[0])
    codes.append(end)
    return codes


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(width, height, global_table, m, data, local_table=None):
    out = bytearray(b"GIF89a")
    flags = 0
    if global_table:
        size = (len(global_table) - 1).bit_length() - 1
        flags = 0x80 | 0x70 | size
    out += struct.pack("<HHBBB", width, height, flags, 0, 0)
    for rgb in global_table or []:
        out += bytes(rgb)
    image_flags = 0
    if local_table:
        image_flags = 0x80 | ((len(local_table) - 1).bit_length() - 1)
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, image_flags)
    for rgb in local_table or []:
        out += bytes(rgb)
    out.append(m)
    out += sub_blocks(data)
    out += b"\x3b"
    return bytes(out)


def ramp(count):
    return [((i * 37) % 256, (i * 91) % 256, (i * 173) % 256) for i in range(count)]


def pattern(width, height, values):
    """A picture with runs and repeats, so that the encoder uses long table strings."""
    return [values[((x // 3) + (y // 2) * 5 + (x * y) % 7) % len(values)]
            for y in range(height) for x in range(width)]


def cases():
    w, h = 24, 16
    # Code size 2 under a 256-colour table: codes from 6 on are table strings, not indices.
    pixels = pattern(w, h, [0, 1, 2, 3])
    yield "code-size-below-depth.gif", gif(w, h, ramp(256), 2, pack_codes(lzw_codes(pixels, 2), 2))
    # No clear code at the start of the stream.
    pixels = pattern(w, h, [0, 1, 2, 3, 2])
    codes = lzw_codes(pixels, 2, leading_clear=False)
    yield "no-leading-clear.gif", gif(w, h, ramp(4), 2, pack_codes(codes, 2))
    # Clear codes in pairs, a clear code every few codes, and the end code right after a clear.
    pixels = pattern(w, h, list(range(8)))
    codes = lzw_codes(pixels, 3, clear_every=9)
    doubled = []
    for code in codes:
        doubled.append(code)
        if code == 8:
            doubled.append(8)
    doubled.insert(len(doubled) - 1, 8)
    yield "clear-after-clear.gif", gif(w, h, ramp(8), 3, pack_codes(doubled, 3))
    # Indices up to 255 over a 2-colour table (code size 8).
    pixels = [v if (i % 11) else (i * 7) % 256 for i, v in enumerate(pattern(w, h, [0, 1]))]
    yield "indices-beyond-table.gif", gif(w, h, ramp(2), 8, pack_codes(lzw_codes(pixels, 8), 8))
    # Index 16 and up of code size 5 over a 16-colour table, which fills a 4-bit palette.
    pixels = pattern(w, h, [0, 5, 15, 16, 31, 9])
    yield "indices-beyond-sixteen.gif", gif(w, h, ramp(16), 5, pack_codes(lzw_codes(pixels, 5), 5))
    # Neither a global nor a local colour table.
    pixels = pattern(w, h, [0, 64, 128, 255, 7])
    yield "no-color-table.gif", gif(w, h, None, 8, pack_codes(lzw_codes(pixels, 8), 8))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, data in cases():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
