#!/usr/bin/python3
"""Generate the offer window's banner picture, app/banner.gif.

The banner is a 398 x 254 GIF89a picture that the offer window carries in its
window definition behind a 4-byte little-endian length. Its stream has fixed
figures that the program relies on:

* exactly 32632 bytes: header, 256-entry global colour table (entry 0 black,
  entry 1 white), one graphic control extension (transparent index 1, no
  delay), one 398 x 254 image at 0,0 without local table or interlace, LZW
  minimum code size 8;
* exactly 94 data sub-blocks of 255 bytes, whose codes decode to rows 0 to 170
  and the first 393 pixels of row 171 and then simply run out: no end code,
  and fewer bits left over than the code size then in force, so a decoder
  finds no further code;
* one zero length byte, then zero bytes up to 32632 bytes, and no trailer.

The undecoded rest of the picture keeps colour index 0 (black), so the picture
is designed with a black footer band from row 166 down: what the truncated
stream leaves black is black in the design as well.

The code stream is plain LZW with a clear code whenever the table fills up,
ending in a run of single-pixel codes whose start is chosen so that the codes
fill the 94 sub-blocks exactly. The generator decodes its own output twice
before writing it, once with a decoder that follows the program's LZW rules
step by step and once with Pillow, and compares both with the design.

The output is deterministic; it depends only on this script, Pillow and the
DejaVu fonts from Debian (python3-pil, fonts-dejavu-core).

Usage:
    /usr/bin/python3 scripts/make_banner.py               # writes app/banner.gif
    /usr/bin/python3 scripts/make_banner.py -o out.gif    # writes elsewhere
    /usr/bin/python3 scripts/make_banner.py --preview /tmp/banner.png
        # also writes the fully decoded picture as PNG

The build writes the window definition's Image.Data from app/banner.gif
(app/make_definition.cmake), so a new banner needs nothing else.
"""

import argparse
import io
import math
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFile, ImageFont

WIDTH, HEIGHT = 398, 254
STREAM_SIZE = 32632
SUBBLOCK_COUNT, SUBBLOCK_SIZE = 94, 255
CODE_BYTES = SUBBLOCK_COUNT * SUBBLOCK_SIZE
CODE_BITS = CODE_BYTES * 8
ENCODED_PIXELS = 171 * WIDTH + 393  # rows 0..170 and the start of row 171
MIN_CODE_SIZE = 8
CLEAR_CODE = 1 << MIN_CODE_SIZE
FIRST_FREE = CLEAR_CODE + 2
MAX_CODE_SIZE = 12
TRANSPARENT_INDEX = 1
BACKGROUND_INDEX = 0
CONTROL_OFFSET = 13 + 3 * 256  # header, screen descriptor, global table
FOOTER_TOP = 166  # first row of the black footer band

FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")
REPO_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = REPO_ROOT / "app" / "banner.gif"

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
CRIMSON = (184, 16, 42)
DEEP_RED = (110, 8, 24)
BOX_RED = (214, 34, 58)
LID_RED = (168, 22, 44)
GOLD = (255, 204, 51)
DARK_GOLD = (214, 150, 16)
NAVY = (28, 42, 92)
GREY_TEXT = (72, 72, 84)
SHADOW_GREY = (222, 222, 228)
CREAM = (255, 234, 180)

# Anti-aliased edges are kept to a few blend steps between two colours, so
# the picture stays a handful of flat colours that LZW packs well.
ALPHA_LEVELS = 4
SUPERSAMPLE = 4


# ---------------------------------------------------------------- design


class Canvas:
    """An RGB picture built from flat colours with quantised soft edges."""

    def __init__(self):
        self.image = Image.new("RGB", (WIDTH, HEIGHT), WHITE)

    def blend(self, mask, colour):
        """Paints colour through an 8-bit coverage mask, alpha quantised."""
        steps = ALPHA_LEVELS - 1
        quantised = mask.point(lambda a: (a * steps + 127) // 255 * 255 // steps)
        solid = Image.new("RGB", (WIDTH, HEIGHT), colour)
        self.image = Image.composite(solid, self.image, quantised)

    def shape(self, colour, draw_fn):
        """Draws shapes at SUPERSAMPLE scale; draw_fn gets (draw, scale)."""
        big = Image.new("L", (WIDTH * SUPERSAMPLE, HEIGHT * SUPERSAMPLE), 0)
        draw_fn(ImageDraw.Draw(big), SUPERSAMPLE)
        self.blend(big.resize((WIDTH, HEIGHT), Image.Resampling.BOX), colour)

    def rect(self, colour, box):
        ImageDraw.Draw(self.image).rectangle(box, fill=colour)

    def text(self, colour, xy, string, font, anchor="ls"):
        mask = Image.new("L", (WIDTH, HEIGHT), 0)
        ImageDraw.Draw(mask).text(xy, string, fill=255, font=font, anchor=anchor)
        self.blend(mask, colour)


def font(name, size):
    return ImageFont.truetype(str(FONT_DIR / name), size)


def scaled(points, s):
    return [(x * s, y * s) for x, y in points]


def star(cx, cy, r):
    """A four-pointed sparkle."""
    k = r * 0.28
    return [(cx, cy - r), (cx + k, cy - k), (cx + r, cy), (cx + k, cy + k),
            (cx, cy + r), (cx - k, cy + k), (cx - r, cy), (cx - k, cy - k)]


def ellipse(cx, cy, rx, ry, degrees, points=48):
    """Outline of an ellipse turned by degrees (clockwise on screen)."""
    t = math.radians(degrees)
    outline = []
    for i in range(points):
        u = 2 * math.pi * i / points
        x, y = rx * math.cos(u), ry * math.sin(u)
        outline.append((cx + x * math.cos(t) - y * math.sin(t),
                        cy + x * math.sin(t) + y * math.cos(t)))
    return outline


def draw_sunburst(c, cx, cy, radius, rays=16):
    """Cream rays on white inside a circle, behind the gift."""
    size = (WIDTH * SUPERSAMPLE, HEIGHT * SUPERSAMPLE)
    wedges = Image.new("L", size, 0)
    draw = ImageDraw.Draw(wedges)
    reach = 2 * radius  # well past the circle, which trims the rays
    for i in range(rays):
        a0 = 2 * math.pi * i / rays
        a1 = a0 + math.pi / rays
        points = [(cx, cy), (cx + reach * math.cos(a0), cy + reach * math.sin(a0)),
                  (cx + reach * math.cos(a1), cy + reach * math.sin(a1))]
        draw.polygon(scaled(points, SUPERSAMPLE), fill=255)
    disc = Image.new("L", size, 0)
    circle = [(cx - radius, cy - radius), (cx + radius, cy + radius)]
    ImageDraw.Draw(disc).ellipse(scaled(circle, SUPERSAMPLE), fill=255)
    mask = ImageChops.multiply(wedges, disc).resize((WIDTH, HEIGHT), Image.Resampling.BOX)
    c.blend(mask, CREAM)


def draw_gift(c):
    # Soft floor shadow under the box.
    c.shape(SHADOW_GREY, lambda d, s: d.ellipse(scaled([(18, 150), (128, 161)], s), fill=255))
    # Box body and lid.
    c.rect(BOX_RED, (26, 100, 118, 155))
    c.rect(LID_RED, (20, 86, 124, 101))
    c.rect(DEEP_RED, (26, 102, 118, 104))  # the lid's shadow on the body
    # Ribbon: one band down, one band across the body.
    c.rect(GOLD, (64, 86, 79, 155))
    c.rect(GOLD, (26, 120, 118, 133))
    c.rect(DARK_GOLD, (64, 102, 79, 104))

    # The bow: two loops tilted up and out from a knot on the lid, each
    # with a darker opening, and two short tails.
    def tails(d, s):
        d.polygon(scaled([(70, 86), (56, 100), (61, 103), (72, 90)], s), fill=255)
        d.polygon(scaled([(73, 86), (87, 100), (82, 103), (71, 90)], s), fill=255)

    def loops(d, s):
        for cx, turn in ((53, -22), (90, 22)):
            d.polygon(scaled(ellipse(cx, 77, 19, 9, turn), s), fill=255)

    def openings(d, s):
        for cx, turn in ((50, -22), (93, 22)):
            d.polygon(scaled(ellipse(cx, 76, 9, 4, turn), s), fill=255)

    c.shape(DARK_GOLD, tails)
    c.shape(GOLD, loops)
    c.shape(DARK_GOLD, openings)
    c.shape(DARK_GOLD, lambda d, s: d.ellipse(scaled([(63, 77), (80, 91)], s), fill=255))
    c.shape(GOLD, lambda d, s: d.ellipse(scaled([(65, 79), (78, 89)], s), fill=255))


def draw_sparkles(c):
    for cx, cy, r in ((140, 70, 7), (12, 112, 5), (134, 140, 5), (382, 72, 6), (380, 148, 5)):
        c.shape(DARK_GOLD, lambda d, s, p=(cx, cy, r): d.polygon(scaled(star(*p), s), fill=255))


def design():
    """Returns the designed picture as an RGB image of WIDTH x HEIGHT."""
    c = Canvas()
    draw_sunburst(c, 72, 112, 60)

    # Header band with the headline.
    c.rect(CRIMSON, (0, 0, WIDTH - 1, 52))
    c.rect(GOLD, (0, 53, WIDTH - 1, 55))
    headline = font("DejaVuSansCondensed-Bold.ttf", 31)
    centre = (WIDTH + 1) // 2  # column 0 is hidden behind the window edge
    c.text(DEEP_RED, (centre + 2, 40), "SPECIAL EXTRA BONUS!", headline, anchor="ms")
    c.text(GOLD, (centre, 38), "SPECIAL EXTRA BONUS!", headline, anchor="ms")

    draw_gift(c)
    draw_sparkles(c)

    # The thank-you message beside the gift.
    left = 156
    c.text(NAVY, (left, 86), "Our way of saying", font("DejaVuSans-Bold.ttf", 19))
    c.text(CRIMSON, (left, 122), "THANK YOU!", font("DejaVuSans-Bold.ttf", 32))
    small = font("DejaVuSans.ttf", 12)
    c.text(GREY_TEXT, (left, 142), "A free gift, with our compliments,", small)
    c.text(GREY_TEXT, (left, 157), "for being such a great customer.", small)

    # Gold rule above the black footer band that fills the rest.
    c.rect(DARK_GOLD, (0, FOOTER_TOP - 3, WIDTH - 1, FOOTER_TOP - 1))
    c.rect(BLACK, (0, FOOTER_TOP, WIDTH - 1, HEIGHT - 1))
    return c.image


def web_safe_cube():
    levels = (0, 51, 102, 153, 204, 255)
    return [(r, g, b) for r in levels for g in levels for b in levels]


def build_palette(rgb):
    """256 distinct colours: black, white, the design's colours, then fill.

    The fill (web-safe cube, then greys) gives other pictures pasted into the
    table something sensible; no colour appears twice, so white stays the
    only entry that matches the transparent colour.
    """
    used = sorted({c for _, c in rgb.getcolors(WIDTH * HEIGHT)} - {BLACK, WHITE})
    palette = [BLACK, WHITE] + used
    if len(palette) > 256:
        sys.exit(f"design uses {len(palette)} colours, more than 256")
    fill = web_safe_cube() + [(g, g, g) for g in range(8, 256, 8)]
    seen = set(palette)
    for colour in fill:
        if len(palette) == 256:
            break
        if colour not in seen:
            palette.append(colour)
            seen.add(colour)
    assert len(palette) == 256
    return palette, len(used) + 2


def index_pixels(rgb, palette):
    lookup = {colour: i for i, colour in enumerate(palette)}
    return [lookup[colour] for colour in rgb.getdata()]


# ---------------------------------------------------------------- encoder


class DecoderMirror:
    """What the decoder's table and code size will be when it reads a code.

    The decoder adds an entry (previous code, first pixel of this string) for
    every code except the first after a clear code, grows the code size when
    the next free slot reaches 2^size, and stops growing at 4096 entries.
    """

    def __init__(self):
        self.reset()

    def reset(self):
        self.code_size = MIN_CODE_SIZE + 1
        self.next_free = FIRST_FREE
        self.full = False
        self.after_clear = True

    def took(self, code):
        if self.after_clear:
            self.after_clear = False
            return
        if self.full:
            return
        self.next_free += 1
        if self.next_free == 1 << self.code_size:
            if self.code_size == MAX_CODE_SIZE:
                self.full = True
            else:
                self.code_size += 1


def encode(pixels, literal_from):
    """LZW codes (value, width) for pixels; single-pixel codes from literal_from.

    The first code is a clear code; another clear code follows whenever the
    decoder's table is full. No end code is written.
    """
    codes = [(CLEAR_CODE, MIN_CODE_SIZE + 1)]
    state = DecoderMirror()
    table = {}
    prev = None
    pos, n = 0, len(pixels)
    while pos < n:
        if state.full:
            codes.append((CLEAR_CODE, state.code_size))
            state.reset()
            table.clear()
            prev = None
        if prev is not None:
            # The entry the decoder makes while reading the coming code.
            table.setdefault((prev, pixels[pos]), state.next_free)
        code, pos = pixels[pos], pos + 1
        while pos < literal_from and (code, pixels[pos]) in table:
            code = table[(code, pixels[pos])]
            pos += 1
        codes.append((code, state.code_size))
        state.took(code)
        prev = code
    return codes, state.code_size


def fitting_codes(pixels):
    """Codes that fill CODE_BITS up to fewer bits than the final code size.

    Plain LZW leaves bits over; turning the tail into single-pixel codes
    spends them. A binary search finds the earliest tail start whose codes
    still fit; later starts then shed about one code at a time until the bits
    left over are too few for the decoder to read another code.
    """
    greedy, _ = encode(pixels, len(pixels))
    greedy_bits = sum(w for _, w in greedy)
    if greedy_bits > CODE_BITS:
        sys.exit(f"design too complex: {greedy_bits} bits for {CODE_BITS}")
    lo, hi = 0, len(pixels)  # bits(hi) <= CODE_BITS; find the smallest such
    while lo < hi:
        mid = (lo + hi) // 2
        codes, _ = encode(pixels, mid)
        if sum(w for _, w in codes) <= CODE_BITS:
            hi = mid
        else:
            lo = mid + 1
    # Each step saves at most one code and the window is one code wide, so a
    # fit turns up within a few steps.
    for literal_from in range(hi, min(hi + 64, len(pixels) + 1)):
        codes, final_size = encode(pixels, literal_from)
        spare = CODE_BITS - sum(w for _, w in codes)
        if 0 <= spare < final_size:
            return codes, literal_from, greedy_bits, spare, final_size
    sys.exit("no tail start fills the sub-blocks exactly")


def pack_codes(codes):
    """Packs codes least significant bit first into CODE_BYTES bytes."""
    acc = 0
    nbits = 0
    for value, width in codes:
        acc |= value << nbits
        nbits += width
    return acc.to_bytes(CODE_BYTES, "little")


def build_stream(palette, code_bytes):
    out = bytearray(b"GIF89a")
    packed = 0x80 | (7 << 4) | 7  # global table, 8-bit resolution, 256 entries
    out += WIDTH.to_bytes(2, "little") + HEIGHT.to_bytes(2, "little")
    out += bytes((packed, BACKGROUND_INDEX, 0))
    for colour in palette:
        out += bytes(colour)
    # Graphic control: disposal 1 (leave in place), transparent flag, no delay.
    out += bytes((0x21, 0xF9, 0x04, (1 << 2) | 1, 0, 0, TRANSPARENT_INDEX, 0))
    out += bytes((0x2C, 0, 0, 0, 0)) + WIDTH.to_bytes(2, "little")
    out += HEIGHT.to_bytes(2, "little") + bytes((0,))
    out.append(MIN_CODE_SIZE)
    for i in range(0, CODE_BYTES, SUBBLOCK_SIZE):
        out.append(SUBBLOCK_SIZE)
        out += code_bytes[i:i + SUBBLOCK_SIZE]
    out.append(0)
    if len(out) > STREAM_SIZE:
        sys.exit(f"stream of {len(out)} bytes exceeds {STREAM_SIZE}")
    out += bytes(STREAM_SIZE - len(out))  # zero padding, no trailer
    return bytes(out)


# ---------------------------------------------------------------- checks


class CheckFailed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise CheckFailed(what)


def read_layout(stream):
    """Walks the stream's blocks and checks the fixed figures.

    Returns the global colour table and the image's compressed data store:
    the LZW minimum code size, the sub-blocks with their length bytes and the
    zero terminator, as the program's reader collects them.
    """
    expect(len(stream) == STREAM_SIZE, f"stream size {len(stream)}")
    expect(stream[:6] == b"GIF89a", "signature")
    width = int.from_bytes(stream[6:8], "little")
    height = int.from_bytes(stream[8:10], "little")
    expect((width, height) == (WIDTH, HEIGHT), "logical screen size")
    packed = stream[10]
    expect(packed & 0x80 and packed & 7 == 7, "256-entry global colour table")
    expect(stream[12] == 0, "pixel aspect byte")
    table = [tuple(stream[13 + 3 * i:16 + 3 * i]) for i in range(256)]
    expect(table[0] == BLACK and table[1] == WHITE, "entries 0 and 1")
    expect(table.count(WHITE) == 1, "white appears once")
    pos = CONTROL_OFFSET
    control = stream[pos:pos + 8]
    expect(control[:3] == b"\x21\xf9\x04", "graphic control extension")
    expect(control[3] & 1 and (control[3] >> 2) & 7 in (0, 1), "control flags")
    expect(control[4:] == bytes((0, 0, TRANSPARENT_INDEX, 0)), "delay and index")
    pos += 8
    expect(stream[pos] == 0x2C, "image separator")
    descriptor = stream[pos + 1:pos + 10]
    expect(descriptor == bytes((0, 0, 0, 0)) + stream[6:10] + b"\x00", "descriptor")
    pos += 10
    store_start = pos
    expect(stream[pos] == MIN_CODE_SIZE, "LZW minimum code size")
    pos += 1
    lengths = []
    while stream[pos] != 0:
        lengths.append(stream[pos])
        pos += 1 + stream[pos]
    pos += 1
    expect(lengths == [SUBBLOCK_SIZE] * SUBBLOCK_COUNT, f"sub-blocks {lengths[:3]}...")
    expect(not any(stream[pos:]), "zero bytes after the image")
    expect(stream.count(b"\x21\xf9", 0, store_start) == 1, "one control extension")
    return table, stream[store_start:pos]


class CodeReader:
    """Takes codes LSB-first from the sub-blocks of a data store.

    Like the program's reader it holds the unread bits of at most one
    sub-block and 3 carried bytes, and reports no code (None) when the store
    cannot supply all bits of the next one.
    """

    def __init__(self, blocks, code_size):
        self.blocks = blocks  # length bytes and data, after the code size
        self.pos = 0
        self.buffer = bytearray(260)
        self.bitpos = 0
        self.held = 0
        self.code_size = code_size

    def take(self):
        size = self.code_size
        while self.bitpos + size > self.held and self.pos < len(self.blocks):
            first = self.bitpos // 8
            self.buffer[0:3] = self.buffer[first:first + 3]
            self.held -= 8 * first
            self.bitpos %= 8
            n = self.blocks[self.pos]
            self.pos += 1
            expect(self.pos + n <= len(self.blocks), "sub-block inside the store")
            at = self.held // 8
            self.buffer[at:at + n] = self.blocks[self.pos:self.pos + n]
            self.pos += n
            self.held += 8 * n
        if self.bitpos + size > self.held:
            return None
        i = self.bitpos // 8
        value = self.buffer[i] + 256 * self.buffer[i + 1]
        if size > 8:
            value += 65536 * self.buffer[i + 2]
        value = (value >> (self.bitpos % 8)) & ((1 << size) - 1)
        self.bitpos += size
        return value


def decode_store(store, width, height, colour_bits=8):
    """Decodes a compressed data store the way the program's decoder does.

    Returns the pixel rows top-down (unreached pixels 0) and the number of
    pixels written. Follows the program's rules step by step: the code after
    a clear code is one pixel and adds no entry; a code at or above the next
    free slot is the previous string plus its first pixel; codes up to the
    pixel mask are single pixels; the table stops growing at 4096 entries;
    decoding ends quietly when no code is left.
    """
    row_size = ((width * 8 + 31) // 32) * 4
    area = bytearray(row_size * height)  # bottom-up, as in a bitmap
    m = store[0]
    expect(2 <= m <= 9, "code size in range")
    reader = CodeReader(store[1:], m + 1)
    x = y = written = 0

    def put(pixel):
        nonlocal x, y, written
        if y >= height:
            return
        area[(height - 1 - y) * row_size + x] = pixel
        written += 1
        x += 1
        if x == width:
            x, y = 0, y + 1

    prefix = [0] * 4096
    suffix = [0] * 4096
    pixel_mask = (1 << colour_bits) - 1
    clear = 1 << m
    end = clear + 1
    first_free = next_free = clear + 2
    code_limit = 1 << (m + 1)
    prev = first_pixel = 0
    full = False
    code = reader.take()
    while code is not None and code != end and y < height:
        if code == clear:
            reader.code_size = m + 1
            code_limit = 1 << reader.code_size
            next_free = first_free
            code = reader.take()
            if code is None:
                break
            prev = code
            first_pixel = code & pixel_mask
            put(first_pixel)
            full = False
        else:
            stack = []
            current = code
            if code >= next_free:
                current = prev
                stack.append(first_pixel)
            while current > pixel_mask:
                expect(len(stack) <= 4096, "table not corrupt")
                stack.append(suffix[current])
                current = prefix[current]
            first_pixel = current & pixel_mask
            stack.append(first_pixel)
            for pixel in reversed(stack):
                put(pixel)
            if not full:
                prefix[next_free] = prev
                suffix[next_free] = first_pixel
                next_free += 1
                if next_free >= code_limit:
                    if reader.code_size == MAX_CODE_SIZE:
                        full = True
                    else:
                        reader.code_size += 1
                        code_limit *= 2
            prev = code
        code = reader.take()
    rows = [area[(height - 1 - r) * row_size:(height - 1 - r) * row_size + width]
            for r in range(height)]
    return b"".join(rows), written


def pillow_pixels(stream):
    with Image.open(io.BytesIO(stream)) as im:
        im.load()
        expect(im.mode == "P" and im.size == (WIDTH, HEIGHT), "Pillow mode and size")
        return im.tobytes()


def check_stream(stream, pixels, palette):
    """Checks the figures and both decodes; returns the program's decode."""
    table, store = read_layout(stream)
    expect(table == palette, "colour table")
    decoded, written = decode_store(store, WIDTH, HEIGHT)
    expect(written == ENCODED_PIXELS, f"{written} pixels decoded")
    expect(list(decoded[:ENCODED_PIXELS]) == pixels[:ENCODED_PIXELS],
           "decoded pixels match the design")
    expect(not any(decoded[ENCODED_PIXELS:]), "undecoded pixels are index 0")

    # The codes end without an end code, which Pillow reports as truncation
    # unless told to accept it. Pillow starts the frame filled with the
    # transparent index (or index 0 when there is none), so the undecoded
    # rest is checked on a copy whose transparent flag is cleared.
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    as_stored = pillow_pixels(stream)
    expect(as_stored[:ENCODED_PIXELS] == decoded[:ENCODED_PIXELS],
           "Pillow decodes the same pixels")
    expect(len(set(as_stored[ENCODED_PIXELS:])) == 1, "Pillow leaves the rest untouched")
    opaque = bytearray(stream)
    opaque[CONTROL_OFFSET + 3] &= ~1
    expect(pillow_pixels(bytes(opaque)) == decoded, "Pillow decodes all pixels alike")
    return decoded


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", type=Path, default=DEFAULT_OUTPUT,
                        help="GIF file to write (default: app/banner.gif)")
    parser.add_argument("--preview", type=Path,
                        help="also write the fully decoded picture as PNG")
    args = parser.parse_args()

    rgb = design()
    palette, design_colours = build_palette(rgb)
    pixels = index_pixels(rgb, palette)
    codes, literal_from, greedy_bits, spare, final_size = fitting_codes(pixels[:ENCODED_PIXELS])
    stream = build_stream(palette, pack_codes(codes))
    try:
        expect(not any(pixels[ENCODED_PIXELS:]), "design is black where the codes end")
        decoded = check_stream(stream, pixels, palette)
    except CheckFailed as failure:
        sys.exit(f"check failed: {failure}")

    row, column = divmod(ENCODED_PIXELS, WIDTH)
    print(f"stream: {len(stream)} bytes, {SUBBLOCK_COUNT} sub-blocks of {SUBBLOCK_SIZE} bytes,"
          f" no end code, no trailer")
    print(f"design: {design_colours} colours; plain LZW needs {greedy_bits} bits"
          f" ({greedy_bits / ENCODED_PIXELS:.2f} bits per pixel) of {CODE_BITS}")
    print(f"codes: {len(codes)}, single-pixel tail from pixel {literal_from}"
          f" (row {literal_from // WIDTH}); codes end at bit {CODE_BITS - spare},"
          f" leaving {spare} bits < code size {final_size}")
    print(f"decoded by own decoder and Pillow: {ENCODED_PIXELS} pixels"
          f" (rows 0-{row - 1} and {column} pixels of row {row}), rest index 0")

    if args.preview:
        preview = Image.frombytes("P", (WIDTH, HEIGHT), decoded)
        preview.putpalette([v for colour in palette for v in colour])
        preview.save(args.preview)
        print(f"preview: {args.preview}")
    args.output.write_bytes(stream)
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
