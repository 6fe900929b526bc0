"""GIF data built by hand for the Python tests: images of one colour index whose LZW codes are
written literally, so a test states its picture without depending on an encoder."""

import struct


def lzw_literals(pixels):
    """LZW data (minimum code size 2) of colour indices 0..3: a clear code before every pair of
    pixels keeps the codes 3 bits wide."""
    value, bits, out = 0, 0, bytearray()
    codes = []
    for i, pixel in enumerate(pixels):
        codes += ([4] if i % 2 == 0 else []) + [pixel]
    for code in codes + [5]:
        value |= code << bits
        bits += 3
        while bits >= 8:
            out.append(value & 255)
            value >>= 8
            bits -= 8
    if bits:
        out.append(value)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255]
                      for i in range(0, len(out), 255))
    return b"\x02" + blocks + b"\x00"


def image(left, top, width, height, index, local_table=b""):
    """An image of one colour; a local table of 4 entries when given."""
    flags = 0x81 if local_table else 0
    return (b"\x2c" + struct.pack("<HHHHB", left, top, width, height, flags) + local_table
            + lzw_literals([index] * (width * height)))
