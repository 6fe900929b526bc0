#!/usr/bin/env python3
"""Writes a GIF of one WIDTHxHEIGHT frame of noise in 256 colours, the heaviest data a frame can
hold for its size: every pixel is a 9-bit literal code, with a clear code before every 7 of them
(so codes never widen), about 1.3 bytes a pixel. Quick for any size: 7 pixels take 9 bytes, and
the data repeats a random block of such groups.

usage: bench/make_large_frame.py OUT.gif [WIDTH HEIGHT]   (default 16384 16384)"""
import random
import struct
import sys

CLEAR, END = 256, 257


def pack(codes):
    """9-bit codes, least significant bit first."""
    value = sum(code << (9 * i) for i, code in enumerate(codes))
    return value.to_bytes((9 * len(codes) + 7) // 8, "little")


def main():
    out = sys.argv[1]
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (16384, 16384)
    rng = random.Random(1)
    # 4096 groups of a clear code and 7 literals: 9 bytes each, independent of one another.
    block = b"".join(pack([CLEAR] + [rng.randrange(256) for _ in range(7)]) for _ in range(4096))
    groups, rest = divmod(width * height, 7)
    data_bytes = groups * 9
    tail = pack([CLEAR] + [rng.randrange(256) for _ in range(rest)] + [END])
    with open(out, "wb") as f:
        palette = b"".join(bytes((i, (i * 7) & 255, (i * 13) & 255)) for i in range(256))
        f.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette)
        f.write(b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08")
        pending = b""
        written = 0
        while written < data_bytes or pending:
            while len(pending) < 255 * 64 and written < data_bytes:
                at = written % len(block)
                piece = block[at:at + min(len(block) - at, data_bytes - written)]
                pending += piece
                written += len(piece)
            if written >= data_bytes:
                pending += tail
                tail = b""
            chunks = [pending[i:i + 255] for i in range(0, len(pending), 255)]
            keep = b"" if written >= data_bytes else chunks.pop() if len(chunks[-1]) < 255 else b""
            for chunk in chunks:
                f.write(bytes((len(chunk),)) + chunk)
            pending = keep
        f.write(b"\x00;")


if __name__ == "__main__":
    main()
