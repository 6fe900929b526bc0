#!/usr/bin/python3
"""Make the Windows programs' icon, app/program.ico, from the banner's art (app/banner.gif).

The icon is the banner's gift box, cut out as a square, its white background made transparent,
at the sizes Windows asks for: 16 and 32 (captions, the task bar, small views), 48 (Explorer's
medium view) and 256 (large views). The small images are 32-bit bitmaps with alpha, which every
Windows since XP reads (and Wine too); the 256-pixel one is a PNG, as Windows Vista and later
store it, which keeps the file small.

The output depends only on this script, the banner and Pillow (python3-pil).

    scripts/make_icon.py [BANNER [ICON]]
"""

import io
import struct
import sys
from pathlib import Path

from PIL import Image, ImageFile

ROOT = Path(__file__).resolve().parent.parent
# The gift box in the banner: a square with some room around the box and its bow.
GIFT_BOX = (20, 56, 120, 156)
BITMAP_SIZES = [16, 32, 48]
PNG_SIZE = 256
# The banner's white paper around the box.
WHITE_ENOUGH = 244


def make_icon(banner: Path, icon: Path) -> None:
    # The banner's code stream stops before its black footer (scripts/make_banner.py); the
    # box lies above it.
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    with Image.open(banner) as picture:
        art = picture.convert("RGBA").crop(GIFT_BOX)
    if art.getpixel((0, art.height - 1))[:3] == (0, 0, 0):
        raise SystemExit(f"{banner}: the gift box is not where this script looks for it")
    pixels = [
        (r, g, b, 0) if min(r, g, b) >= WHITE_ENOUGH else (r, g, b, a)
        for r, g, b, a in art.getdata()
    ]
    art.putdata(pixels)
    images = [icon_bitmap(art.resize((n, n), Image.LANCZOS)) for n in BITMAP_SIZES]
    png = io.BytesIO()
    art.resize((PNG_SIZE, PNG_SIZE), Image.LANCZOS).save(png, "PNG", optimize=True)
    images.append((PNG_SIZE, png.getvalue()))
    icon.write_bytes(icon_file(images))


def icon_bitmap(image: Image.Image) -> tuple[int, bytes]:
    """An icon's bitmap image: BITMAPINFOHEADER (twice the height: colour rows, then the AND
    mask), 32-bit BGRA rows bottom-up, then the 1-bit mask (set where transparent)."""
    n = image.width
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = [[image.getpixel((x, y)) for x in range(n)] for y in reversed(range(n))]
    colour = b"".join(bytes((b, g, r, a)) for row in rows for r, g, b, a in row)
    mask_stride = (n + 31) // 32 * 4
    mask = b""
    for row in rows:
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return n, header + colour + mask


def icon_file(images: list[tuple[int, bytes]]) -> bytes:
    """ICONDIR, one ICONDIRENTRY per image (a size of 256 is written as 0), the images."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in images:
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


if __name__ == "__main__":
    banner = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "app" / "banner.gif"
    icon = Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "app" / "program.ico"
    make_icon(banner, icon)
