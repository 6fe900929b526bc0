"""gifkit as a command-line program: a table of cases, each the arguments, standard input, the
exit code and patterns for standard output and standard error; then round trips through "-",
the output folders of decode and frames, and the JSON form of info. Needs no display."""

import json
import os
import pty
import re
import resource
import struct
import subprocess
import tempfile
import unittest
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from gif_bytes import image  # noqa: E402

GIFKIT = os.environ["GIFKIT"]
DATA = os.environ["GIFKIT_TEST_DATA"]
SUITE = os.path.join(DATA, "peterdn-gif-test-suite", "gifs")
ANIMATION = os.path.join(SUITE, "animated_transparent_loop.gif")  # 4 frames, loops forever


def gif_with_comments():
    """A 1x1 GIF89a with a comment before its image, a control block and a comment after."""
    return b"".join([
        b"GIF89a", struct.pack("<HH", 1, 1), bytes([0x80, 0, 0]),  # screen, 2-entry table
        bytes([0, 0, 0, 255, 255, 255]),                            # black, white
        b"\x21\xfe\x06before\x00",                                  # comment extension
        b"\x21\xf9\x04", bytes([2 << 2 | 1]), struct.pack("<H", 5), b"\x01\x00",  # dispose 2,
        #                                            transparent index 1, delay 5/100 s
        b"\x2c", struct.pack("<HHHH", 0, 0, 1, 1), b"\x00",         # image descriptor
        b"\x02\x02\x44\x01\x00",                                    # LZW: one pixel of 0
        b"\x21\xfe\x05after\x00",                                   # comment after the image
        b"\x3b",
    ])


def gif_of_tiny_frames(screen, count):
    """A GIF89a with a screen of screen x screen pixels and `count` frames of one pixel each."""
    frame = b"".join([
        b"\x2c", struct.pack("<HHHH", 0, 0, 1, 1), b"\x00",  # image descriptor
        b"\x02\x02\x44\x01\x00",                            # LZW: one pixel of 0
    ])
    return b"".join([
        b"GIF89a", struct.pack("<HH", screen, screen), bytes([0x80, 0, 0]),
        bytes([0, 0, 0, 255, 255, 255]), frame * count, b"\x3b",
    ])


def ppm(width, height, pixel):
    """A binary PPM whose pixels are pixel(x, y) -> (r, g, b)."""
    body = bytes(c for y in range(height) for x in range(width) for c in pixel(x, y))
    return f"P6 {width} {height} 255\n".encode() + body


def control(disposal=0, delay=0, size=4):
    """A graphic control extension; a block size other than 4 carries padding to that size."""
    fields = bytes([disposal << 2]) + struct.pack("<H", delay) + b"\x00"
    return b"\x21\xf9" + bytes([size]) + (fields + bytes(max(size - 4, 0)))[:size] + b"\x00"


def loop_block(count):
    return b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", count) + b"\x00"


def screen(width, height):
    """GIF89a header and screen with a global table of black, red, green, blue."""
    return (b"GIF89a" + struct.pack("<HH", width, height) + bytes([0x81, 0, 0])
            + bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]))


def ppm_as_png(width, height):
    """A PNG of width x height RGB pixels (a gradient), written with zlib."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in (x * 40, y * 60, 90))
                    for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_size(path):
    with open(path, "rb") as f:
        return struct.unpack(">II", f.read(24)[16:24])


class GifkitTestCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name
        self.addCleanup(self._tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def gifkit(self, *args, stdin=b"", env=None):
        return subprocess.run([GIFKIT, *args], input=stdin, capture_output=True, timeout=120,
                              env=env)

    def check(self, result, code, out=None, err=None):
        message = f"stdout: {result.stdout[:400]!r}\nstderr: {result.stderr!r}"
        self.assertEqual(result.returncode, code, message)
        if out is not None:
            self.assertRegex(result.stdout.decode("latin-1"), out, message)
        if err is not None:
            self.assertRegex(result.stderr.decode("latin-1"), err, message)


NOTHING = r"\A\Z"
ONE_LINE = r"\A[^\n]*\n\Z"


class ConventionsAndErrorsTest(GifkitTestCase):
    """Each case: (arguments, standard input, exit code, stdout pattern, stderr pattern).
    {tmp} stands for a scratch folder holding the files made in setUp, {suite} for the public
    test suite's folder."""

    CASES = [
        # Help and version: standard output, exit 0.
        (["--help"], b"", 0, r"(?s)usage: gifkit.*Commands:.*make .*Exit codes", NOTHING),
        (["-h"], b"", 0, r"Commands:", NOTHING),
        (["help"], b"", 0, r"Commands:", NOTHING),
        (["help", "make"], b"", 0, r"\Ausage: gifkit make .*PICTURE\.\.\.", NOTHING),
        (["info", "--help"], b"", 0, r"\Ausage: gifkit info \[--json\] FILE", NOTHING),
        (["make", "-h", "--bogus"], b"", 0, r"\Ausage: gifkit make", NOTHING),
        (["--version"], b"", 0, r"\Agifkit \d+\.\d+(\.\d+)?\n\Z", NOTHING),
        # Bad usage: one line, exit 2.
        ([], b"", 2, NOTHING, r"\Ausage: gifkit"),
        (["bogus"], b"", 2, NOTHING,
         r'\Agifkit: unknown command "bogus"; see "gifkit --help"\n\Z'),
        (["--bogus"], b"", 2, NOTHING, r'\Agifkit: unknown option "--bogus"'),
        (["help", "bogus"], b"", 2, NOTHING, r'unknown command "bogus"'),
        (["info", "--bogus", "{suite}/animated_loop.gif"], b"", 2, NOTHING,
         r'\Agifkit: info: unknown option "--bogus"; see "gifkit help info"\n\Z'),
        (["info"], b"", 2, NOTHING, r"\Agifkit: info: missing file operand"),
        (["info", "a.gif", "b.gif"], b"", 2, NOTHING, r'unexpected operand "b.gif"' + ONE_LINE[2:]),
        (["info", "--json=yes", "a.gif"], b"", 2, NOTHING, r'"--json" takes no value'),
        (["decode", "--repeat"], b"", 2, NOTHING, r'"--repeat" needs a value'),
        (["decode", "--repeat", "0", "a.gif"], b"", 2, NOTHING, r"--repeat must be a whole number"),
        (["decode", "{tmp}/comments.gif", "-"], b"", 2, NOTHING, r"OUTDIR must be a folder"),
        (["play", "--size", "0x10", "a.gif"], b"", 2, NOTHING, r"--size must be a whole number"),
        (["make"], b"", 2, NOTHING, r"missing picture operand"),
        (["optimize"], b"", 2, NOTHING, r"missing file operand"),
        (["optimize", "a.gif", "b.gif"], b"", 2, NOTHING, r'unexpected operand "b.gif"'),
        (["optimize", "-o"], b"", 2, NOTHING, r'"-o" needs a value|"--output" needs a value'),
        (["make", "--delay", "1,2,3", "a.ppm", "b.ppm"], b"", 2, NOTHING,
         r"--delay gives 3 values for 2 pictures"),
        (["make", "--delay", "65536", "a.ppm"], b"", 2, NOTHING, r"--delay must be .* to 65535"),
        (["make", "--loop", "sometimes", "a.ppm"], b"", 2, NOTHING, r"--loop must be"),
        (["make", "--dispose", "sideways", "a.ppm"], b"", 2, NOTHING, r"--dispose takes"),
        (["make", "--gray", "--dither", "a.ppm"], b"", 2, NOTHING, r"cannot be combined"),
        (["make", "-o", "x.gif", "-", "-"], b"", 2, NOTHING, r"standard input .* only once"),
        (["--max-pixels", "many", "info", "a.gif"], b"", 2, NOTHING,
         r"--max-pixels must be a whole number"),
        (["--max-pixels", "1000000", "info", "{suite}/animated_loop.gif"], b"", 0, r"frames=4",
         NOTHING),
        # A frame without any colour table is read (and shown in the default greys).
        (["info", "{data}/lzw-cases/no-color-table.gif"], b"", 0,
         r"frame=0 origin=0,0 size=24x16 .*table=none colors=0 ", NOTHING),
        (["--max-pixels", "9999", "info", "{suite}/animated_loop.gif"], b"", 1, NOTHING,
         r"animated_loop.gif: GIF logical screen of 100 x 100 pixels is over the pixel budget of 9999 pixels\n\Z"),
        (["make", "--max-pixels=3", "-o", "{tmp}/x.gif", "{tmp}/one.ppm"], b"", 1, NOTHING,
         r"one.ppm: a picture of 2 x 2 pixels is over the pixel budget of 3 pixels\n\Z"),
        # The work failed: "gifkit: FILE: reason", exit 1.
        (["info", "{tmp}/missing.gif"], b"", 1, NOTHING,
         r"\Agifkit: \S*/missing.gif: No such file or directory\n\Z"),
        (["info", "--", "--help"], b"", 1, NOTHING,
         r"\Agifkit: --help: No such file or directory\n\Z"),
        (["info", "{tmp}"], b"", 1, NOTHING, r"\Agifkit: \S+: Is a directory\n\Z"),
        (["info", "{tmp}/empty.gif"], b"", 1, NOTHING, r"\Agifkit: \S*/empty.gif: empty file"),
        (["info", "-"], b"", 1, NOTHING, r"\Agifkit: <stdin>: empty file" + ONE_LINE[2:]),
        (["info", "{tmp}/cut-header.gif"], b"", 1, NOTHING,
         r"\Agifkit: \S*/cut-header.gif: the file ends before its first image\n\Z"),
        (["info", "{tmp}/text.gif"], b"", 1, NOTHING,
         r"\Agifkit: \S*/text.gif: not a GIF file\n\Z"),
        (["info", "{tmp}/picture.png"], b"", 1, NOTHING,
         r"\Agifkit: \S*/picture.png: not a GIF file: it looks like a PNG picture\n\Z"),
        (["frames", "{tmp}/version-90a.gif", "{tmp}/out"], b"", 1, NOTHING,
         r"\Agifkit: \S*/version-90a.gif: Unknown GIF version\n\Z"),
        (["info", "{tmp}/bad-label.gif"], b"", 1, NOTHING, r"Unrecognized extension block: 3F\n\Z"),
        (["decode", "{tmp}/empty.gif", "{tmp}/out"], b"", 1, NOTHING, r"empty file"),
        (["encode", "{tmp}/missing.png", "{tmp}/x.gif"], b"", 1, NOTHING,
         r"missing.png: No such file or directory\n\Z"),
        (["encode", "{tmp}/text.gif", "{tmp}/x.gif"], b"", 1, NOTHING,
         r"text.gif: Unknown picture format or damaged picture\n\Z"),
        (["encode", "{tmp}/one.ppm", "{tmp}"], b"", 1, NOTHING, r"Is a directory\n\Z"),
        (["encode", "{tmp}/one.ppm", "{tmp}/no/such/folder/x.gif"], b"", 1, NOTHING,
         r"x.gif: No such file or directory\n\Z"),
        (["make", "-o", "{tmp}/x.gif", "{tmp}/one.ppm", "{tmp}/missing.png"], b"", 1, NOTHING,
         r"\Agifkit: \S*/missing.png: No such file or directory\n\Z"),
        (["optimize", "-o", "{tmp}/x.gif", "{tmp}/missing.gif"], b"", 1, NOTHING,
         r"\Agifkit: \S*/missing.gif: No such file or directory\n\Z"),
        (["optimize", "-o", "{tmp}/x.gif", "-"], b"", 1, NOTHING, r"\Agifkit: <stdin>: empty file"),
        (["optimize", "-o", "{tmp}/x.gif", "{tmp}/text.gif"], b"", 1, NOTHING,
         r"\Agifkit: \S*/text.gif: not a GIF file\n\Z"),
        # A picture whose last image data is cut: accepted by the reader, reported damaged.
        (["info", "{tmp}/cut-data.gif"], b"", 0, r"(?m)^file=.* damaged=yes$", NOTHING),
        # What info tells.
        (["info", "{tmp}/comments.gif"], b"", 0,
         r'(?s)bytes=\d+ version=89a screen=1x1 frames=1 loop=none background=#000000 '
         r'global_table=2 .*\nframe=0 .* delay=50ms disposal=background key=#ffffff key_index=1 '
         r'table=global colors=2 .*\ncomment frame=0 text="before"\ncomment frame=end '
         r'text="after"\n\Z', NOTHING),
        (["info", ANIMATION], b"", 0, r"loop=forever .*\nframe=0 .*disposal=keep", NOTHING),
    ]

    def setUp(self):
        super().setUp()
        with open(ANIMATION, "rb") as f:
            animation = f.read()
        self.write("empty.gif", b"")
        self.write("cut-header.gif", animation[:20])
        self.write("cut-data.gif", animation[:-12])
        self.write("text.gif", b"This is not a picture.\n")
        self.write("picture.png", b"\x89PNG\r\n\x1a\n" + bytes(40))
        self.write("version-90a.gif", b"GIF90a" + bytes(20))
        self.write("bad-label.gif", animation[:19] + b"\x21\x3f\x00\x3b")
        self.write("comments.gif", gif_with_comments())
        self.write("one.ppm", ppm(2, 2, lambda x, y: (255 * x, 255 * y, 0)))

    def test_cases(self):
        for args, stdin, code, out, err in self.CASES:
            args = [a.replace("{tmp}", self.tmp).replace("{suite}", SUITE).replace("{data}", DATA)
                    for a in args]
            with self.subTest(args=args):
                self.check(self.gifkit(*args, stdin=stdin), code, out, err)

    def test_binary_output_never_goes_to_a_terminal(self):
        self.write("one.ppm", ppm(2, 2, lambda x, y: (255 * x, 255 * y, 0)))
        for args in (["encode", self.path("one.ppm"), "-"], ["make", self.path("one.ppm")],
                     ["optimize", ANIMATION]):
            with self.subTest(args=args):
                leader, follower = pty.openpty()
                try:
                    result = subprocess.run([GIFKIT, *args], stdout=follower,
                                            stderr=subprocess.PIPE, timeout=60)
                finally:
                    os.close(follower)
                    os.close(leader)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"standard output is a terminal", result.stderr)

    def test_windowed_commands_fail_cleanly_without_a_display(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR")}
        for args in (["play", ANIMATION], ["paste", self.path("x.gif")]):
            with self.subTest(args=args):
                result = self.gifkit(*args, env=env)
                self.check(result, 1, NOTHING,
                           r"\Agifkit: Cannot open display: DISPLAY is not set\n\Z")
                self.assertFalse(os.path.exists(self.path("x.gif")))


class OutputBudgetTest(GifkitTestCase):
    """Work is refused before it starts when it would write more pixels than the budget, and
    shows its progress on a terminal."""

    def test_many_tiny_frames_on_a_big_screen_are_refused_with_their_totals(self):
        self.write("tiny-frames.gif", gif_of_tiny_frames(4096, 1000))
        result = self.gifkit("frames", self.path("tiny-frames.gif"), self.path("out"))
        self.check(result, 1, NOTHING,
                   r"\Agifkit: \S*tiny-frames.gif: frames would write 1000 pictures, 16777216000 "
                   r"pixels in all, over the output budget of 4294967296 pixels \(raise it with "
                   r"--max-output-pixels\)\n\Z")
        self.assertFalse(os.path.exists(self.path("out")))
        # decode writes each frame's own image: 1000 pixels, well within the budget.
        self.check(self.gifkit("decode", self.path("tiny-frames.gif"), self.path("own")), 0,
                   NOTHING, NOTHING)
        self.assertEqual(len(os.listdir(self.path("own"))), 1000)

    def test_the_budget_can_be_lowered_and_raised(self):
        self.write("tiny-frames.gif", gif_of_tiny_frames(64, 3))
        cases = [
            (["--max-output-pixels", "12287", "frames"], 1, r"frames would write 3 pictures, "
             r"12288 pixels in all, over the output budget of 12287 pixels"),
            (["--max-output-pixels=12288", "frames"], 0, NOTHING),
            (["--max-output-pixels=2", "decode"], 1, r"decode would write 3 pictures, 3 pixels"),
        ]
        for options, code, err in cases:
            with self.subTest(options=options):
                out = self.path("out-" + str(len(os.listdir(self.tmp))))
                self.check(self.gifkit(*options, self.path("tiny-frames.gif"), out), code,
                           NOTHING, err)

    def test_progress_line_on_a_terminal_and_none_otherwise(self):
        leader, follower = pty.openpty()
        try:
            result = subprocess.run([GIFKIT, "decode", ANIMATION, self.path("out")],
                                    stdout=subprocess.PIPE, stderr=follower, timeout=60)
        finally:
            os.close(follower)
        shown = b""
        try:
            while chunk := os.read(leader, 4096):
                shown += chunk
        except OSError:  # the terminal is gone once everything was read
            pass
        os.close(leader)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"gifkit decode: 4/4 frames, ", shown)
        self.assertRegex(shown, rb"\d+\.\d MB written")
        quiet = self.gifkit("decode", "--force", ANIMATION, self.path("out"))
        self.check(quiet, 0, NOTHING, NOTHING)

    def test_png_levels_trade_speed_for_size(self):
        sizes = {}
        for options in ([], ["--png-level", "0"], ["--best"]):
            out = self.path("out-" + "".join(options))
            self.check(self.gifkit("frames", *options, ANIMATION, out), 0, NOTHING, NOTHING)
            sizes[tuple(options)] = sum(os.path.getsize(os.path.join(out, name))
                                        for name in os.listdir(out))
        self.assertLess(sizes[("--best",)], sizes[()])
        self.assertLess(sizes[()], sizes[("--png-level", "0")])
        self.check(self.gifkit("frames", "--best", "--png-level", "3", ANIMATION, self.path("x")),
                   2, NOTHING, r"--best and --png-level cannot be combined")


class TruncationTest(GifkitTestCase):
    def test_every_cut_of_a_file_is_read_or_refused_in_one_line(self):
        with open(ANIMATION, "rb") as f:
            animation = f.read()
        for length in range(0, len(animation), 5):
            with self.subTest(length=length):
                result = self.gifkit("info", "-", stdin=animation[:length])
                if result.returncode == 0:
                    self.assertRegex(result.stdout.decode(), r"\Afile=.*\nframe=0 ")
                    self.assertEqual(result.stderr, b"")
                else:
                    self.check(result, 1, NOTHING, r"\Agifkit: <stdin>: " + ONE_LINE[2:])


class StandardStreamsTest(GifkitTestCase):
    def test_encode_info_and_decode_through_standard_streams(self):
        picture = ppm(3, 2, lambda x, y: (80 * x, 100 * y, 7))
        encoded = self.gifkit("encode", "-", "-", stdin=picture)
        self.check(encoded, 0, err=NOTHING)
        self.assertTrue(encoded.stdout.startswith(b"GIF87a"))
        self.check(self.gifkit("info", "-", stdin=encoded.stdout), 0,
                   r'\Afile="<stdin>" bytes=%d .*screen=3x2 frames=1 ' % len(encoded.stdout),
                   NOTHING)
        self.check(self.gifkit("decode", "-", self.path("out"), stdin=encoded.stdout), 0,
                   NOTHING, NOTHING)
        with open(self.path("out/image-000.png"), "rb") as f:
            # PNG signature, then IHDR: 3x2, 8 bits, colour type 2 (RGB)
            self.assertEqual(f.read(26)[16:], struct.pack(">II", 3, 2) + b"\x08\x02")

    def test_make_writes_to_standard_output_and_reads_a_picture_from_standard_input(self):
        first = self.write("first.ppm", ppm(4, 4, lambda x, y: (255, 0, 0)))
        made = self.gifkit("make", "--delay", "20", first, "-",
                            stdin=ppm(4, 4, lambda x, y: (0, 0, 255)))
        self.check(made, 0, err=NOTHING)
        self.check(self.gifkit("info", "-", stdin=made.stdout), 0,
                   r"frames=2 loop=forever .*\nframe=0 .*delay=200ms.*\nframe=1 .*delay=200ms",
                   NOTHING)

    def test_optimize_reads_standard_input_and_writes_standard_output(self):
        with open(ANIMATION, "rb") as f:
            animation = f.read()
        piped = self.gifkit("optimize", "-", stdin=animation)
        self.check(piped, 0, None, NOTHING)
        self.assertTrue(piped.stdout.startswith(b"GIF8"))
        self.assertLessEqual(len(piped.stdout), len(animation))
        to_file = self.gifkit("optimize", "-o", self.path("small.gif"), ANIMATION)
        self.check(to_file, 0, NOTHING, NOTHING)
        with open(self.path("small.gif"), "rb") as f:
            self.assertEqual(f.read(), piped.stdout)

    def test_a_failed_write_keeps_the_file_that_was_there(self):
        picture = self.write("one.ppm", ppm(2, 2, lambda x, y: (255 * x, 255 * y, 0)))
        kept = self.write("kept.gif", b"precious")
        os.mkdir(kept + ".gifkit-partial")  # where the new file would be written first
        self.check(self.gifkit("encode", picture, kept), 1, NOTHING,
                   r"\Agifkit: \S*/kept.gif: Is a directory\n\Z")
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), b"precious")
        if os.path.exists("/dev/full"):
            self.check(self.gifkit("encode", picture, "/dev/full"), 1, NOTHING,
                       r"\Agifkit: /dev/full: No space left on device\n\Z")


class OutputFoldersTest(GifkitTestCase):
    def test_folders_are_made_and_files_kept_unless_forced(self):
        out = self.path("new/nested")
        self.check(self.gifkit("decode", ANIMATION, out), 0, NOTHING, NOTHING)
        self.check(self.gifkit("frames", ANIMATION, out), 0, NOTHING, NOTHING)
        names = sorted(os.listdir(out))
        self.assertEqual(names, [f"{kind}-{i:03d}.png" for kind in ("frame", "image")
                                 for i in range(4)])
        before = {name: os.path.getmtime(os.path.join(out, name)) for name in names}

        again = self.gifkit("decode", ANIMATION, out + "/")  # the same folder, one separator
        self.check(again, 1, NOTHING, r"\Agifkit: \S*/nested/image-000.png: file exists "
                                      r"\(use --force to overwrite\)\n\Z")
        self.assertEqual(before, {n: os.path.getmtime(os.path.join(out, n)) for n in names})
        self.check(self.gifkit("frames", "--force", ANIMATION, out), 0, NOTHING, NOTHING)

    def test_a_file_where_the_folder_should_be_fails(self):
        blocker = self.write("blocker", b"")
        self.check(self.gifkit("decode", ANIMATION, os.path.join(blocker, "out")), 1, NOTHING,
                   r"\Agifkit: \S*blocker/out: " + ONE_LINE[2:])


class BatchOptimizeTest(GifkitTestCase):
    def test_every_file_becomes_what_optimize_writes_and_a_failure_stops_none(self):
        originals, expected, before = {}, {}, {}
        for name in ("animated_loop.gif", "animated_transparent_frame_restoreprev_loop.gif",
                     "static_nontransparent.gif", "static_transparent.gif"):
            with open(os.path.join(SUITE, name), "rb") as f:
                path = self.write(name, f.read())
            with open(path, "rb") as f:
                originals[path] = f.read()
            optimized = self.gifkit("optimize", path)
            self.check(optimized, 0, None, NOTHING)
            expected[path] = optimized.stdout
            before[path] = os.stat(path).st_ino
        # Both kinds are here: files that get smaller, and files nothing smaller was found for.
        self.assertTrue(any(expected[p] != originals[p] for p in originals))
        self.assertTrue(any(expected[p] == originals[p] for p in originals))
        broken = self.write("broken.gif", b"GIF89a\x01")
        paths = list(originals)
        # The broken file among the others: reported in one line, the files after it still done.
        self.check(self.gifkit("optimize", "--batch", paths[0], broken, *paths[1:]), 1, NOTHING,
                   r"\Agifkit: \S*/broken.gif: [^\n]*\n\Z")
        with open(broken, "rb") as f:
            self.assertEqual(f.read(), b"GIF89a\x01")
        for path in paths:
            with open(path, "rb") as f:
                self.assertEqual(f.read(), expected[path], path)
            if expected[path] == originals[path]:  # left as it was, not written again
                self.assertEqual(os.stat(path).st_ino, before[path], path)
        self.check(self.gifkit("optimize", "-b", *paths), 0, NOTHING, NOTHING)

    def test_batch_takes_files_only(self):
        with open(ANIMATION, "rb") as f:
            path = self.write("one.gif", f.read())
        for args in (["--batch"], ["--batch", "-"], ["--batch", "-o", self.path("o.gif"), path]):
            self.check(self.gifkit("optimize", *args), 2, NOTHING, ONE_LINE)


class WhatOtherDecodersShowTest(GifkitTestCase):
    """Files that browsers and giflib show: zero-sided screens, cut files, odd blocks, long
    delays and loop counts. Each case: the file's bytes, what info prints, and the sizes of the
    PNGs frames writes."""

    FRAME_TWO = image(1, 1, 2, 2, 2, local_table=bytes(range(12)))  # 10-byte descriptor, 12 table

    CASES = [
        ("wide screen of no height", screen(1056, 0) + image(0, 0, 32, 32, 1)
         + image(10, 5, 32, 32, 2) + b"\x3b",
         r"screen=1056x0 frames=2 .*damaged=no", [(1056, 37)] * 2),
        ("screen of no size", screen(0, 0) + image(3, 4, 5, 6, 1) + b"\x3b",
         r"screen=0x0 frames=1 ", [(8, 10)]),
        ("cut inside the second descriptor", screen(4, 4) + image(0, 0, 4, 4, 1) + FRAME_TWO[:6],
         r"frames=1 .*damaged=yes", [(4, 4)]),
        ("cut inside the second local table", screen(4, 4) + image(0, 0, 4, 4, 1)
         + FRAME_TWO[:15], r"frames=1 .*damaged=yes", [(4, 4)]),
        ("cut inside the second image data", screen(4, 4) + image(0, 0, 4, 4, 1)
         + FRAME_TWO[:-3], r"frames=2 .*damaged=yes\n.*\nframe=1 .*damaged=yes", [(4, 4)] * 2),
        ("unknown extension after a frame", screen(4, 4) + image(0, 0, 4, 4, 1)
         + b"\x21\x3f\x00" + FRAME_TWO + b"\x3b", r"frames=1 .*damaged=yes", [(4, 4)]),
        ("control blocks of sizes 2 and 16", screen(4, 4) + control(3, 7, size=2)
         + image(0, 0, 4, 4, 1) + control(1, 9, size=16) + FRAME_TWO + b"\x3b",
         r"frames=2 .*damaged=no\nframe=0 .*delay=70ms disposal=previous.*\n"
         r"frame=1 .*delay=90ms disposal=keep", [(4, 4)] * 2),
        ("delays beyond 16-bit milliseconds", screen(4, 4) + control(0, 10000)
         + image(0, 0, 4, 4, 1) + control(0, 65535) + image(0, 0, 4, 4, 2) + b"\x3b",
         r"frame=0 .*delay=100000ms .*\nframe=1 .*delay=655350ms ", [(4, 4)] * 2),
        ("loop count beyond 30000", screen(4, 4) + loop_block(65535) + image(0, 0, 4, 4, 1)
         + image(0, 0, 4, 4, 2) + b"\x3b", r"loop=30000 loop_stored=65535 ", [(4, 4)] * 2),
    ]

    def test_cases(self):
        for name, data, info, frames in self.CASES:
            with self.subTest(name):
                path = self.write("case.gif", data)
                self.check(self.gifkit("info", path), 0, info, NOTHING)
                self.check(self.gifkit("decode", path), 0, NOTHING, NOTHING)
                out = self.path(name.replace(" ", "-"))
                self.check(self.gifkit("frames", path, out), 0, NOTHING, NOTHING)
                written = sorted(os.listdir(out))
                self.assertEqual([png_size(os.path.join(out, f)) for f in written], frames)

    def test_the_same_blocks_without_a_complete_frame_before_them_fail(self):
        for data, error in [
                (screen(4, 4) + self.FRAME_TWO[:6], "Stream read error"),
                (screen(4, 4) + self.FRAME_TWO[:15], "Stream read error"),
                (screen(4, 4) + b"\x21\x3f\x00" + self.FRAME_TWO, "Unrecognized extension block: 3F")]:
            with self.subTest(error=error, size=len(data)):
                path = self.write("bad.gif", data)
                for command in (["info", path], ["frames", path, self.path("out")]):
                    self.check(self.gifkit(*command), 1, NOTHING,
                               r"\Agifkit: \S*/bad.gif: %s\n\Z" % error)

    def test_make_writes_delays_beyond_16_bit_milliseconds(self):
        first = self.write("first.ppm", ppm(2, 2, lambda x, y: (255, 0, 0)))
        made = self.gifkit("make", "--delay", "10000,65535", first, first)
        self.check(made, 0, err=NOTHING)
        self.check(self.gifkit("info", "-", stdin=made.stdout), 0,
                   r"frame=0 .*delay=100000ms .*\nframe=1 .*delay=655350ms ", NOTHING)


class LargeInputsTest(GifkitTestCase):
    def png_header(self, width, height):
        """A PNG cut inside its pixel data: decoding would fail, so only a check of the header
        can refuse it by its size."""
        header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
        chunk = struct.pack(">I", len(header)) + b"IHDR" + header
        return (b"\x89PNG\r\n\x1a\n" + chunk + struct.pack(">I", zlib.crc32(chunk[4:]))
                + struct.pack(">I", 1000) + b"IDAT" + bytes(10))

    def test_the_pixel_budget_is_checked_from_the_header(self):
        path = self.write("huge.png", self.png_header(8000, 8000))
        for command in (["encode", path, self.path("x.gif")], ["make", "-o", self.path("x.gif"),
                                                               path]):
            with self.subTest(command=command[0]):
                self.check(self.gifkit("--max-pixels", "1000", *command), 1, NOTHING,
                           r"\Agifkit: \S*/huge.png: a picture of 8000 x 8000 pixels is over the "
                           r"pixel budget of 1000 pixels\n\Z")
                self.assertFalse(os.path.exists(self.path("x.gif")))

    # A sanitizer reserves its shadow memory first, which no address-space limit leaves room for.
    @unittest.skipIf(os.environ.get("GIFKIT_SANITIZE"), "an address-space limit under a sanitizer")
    def test_running_out_of_memory_is_told_as_such_naming_the_file(self):
        """A 16000 x 16000 frame (within the pixel budget) under an address space limit: decode
        holds the frame once at its own depth (128 MB here), frames a 32-bit screen besides."""
        big = self.write("big.gif", screen(16000, 16000) + b"\x2c" + struct.pack(
            "<HHHHB", 0, 0, 16000, 16000, 0) + b"\x02\x02\x44\x01\x00\x3b")

        for command, megabytes in ((["decode", big, self.path("out")], 100),
                                   (["frames", big, self.path("out")], 600)):
            def limit(megabytes=megabytes):
                resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, megabytes << 20))
            with self.subTest(command=command[0]):
                result = subprocess.run([GIFKIT, *command], capture_output=True, timeout=120,
                                        preexec_fn=limit)
                self.check(result, 1, NOTHING,
                           r"\Agifkit: \S*/big.gif: Out of memory" + ONE_LINE[2:])

    def test_a_file_over_2_gib_is_read_without_being_held_in_memory(self):
        # A picture, then a hole up to past 2 GiB: the file is mapped, and reading stops at the
        # trailer, so only the first page is ever read.
        path = self.path("sparse.gif")
        with open(path, "wb") as f:
            f.write(screen(2, 1) + image(0, 0, 2, 1, 1) + b";")
            f.truncate(2**31 + 5)  # sparse: takes no room on the disk
        result = self.gifkit("info", "--json", path)
        self.check(result, 0, err=NOTHING)
        info = json.loads(result.stdout)
        self.assertEqual((info["bytes"], len(info["frames"])), (2**31 + 5, 1))


class InfoJsonTest(GifkitTestCase):
    def test_json_tells_what_the_text_tells(self):
        result = self.gifkit("info", "--json", self.write("c.gif", gif_with_comments()))
        self.check(result, 0, err=NOTHING)
        info = json.loads(result.stdout)
        self.assertEqual((info["loop"], info["global_table"], info["comments"]),
                         ("none", 2, ["after"]))
        frame = info["frames"][0]
        self.assertEqual((frame["disposal"], frame["delay_ms"], frame["key"], frame["comments"]),
                         ("background", 50, {"color": "#ffffff", "index": 1}, ["before"]))
        animation = json.loads(self.gifkit("info", "--json", ANIMATION).stdout)
        self.assertEqual((animation["loop"], len(animation["frames"])), ("forever", 4))
        self.assertEqual(animation["bytes"], os.path.getsize(ANIMATION))


class QtModuleTest(GifkitTestCase):
    """gifkit links no Qt library: Qt's image readers (and the display and clipboard) come from
    its module, gifkit-qt.so, loaded beside the program or from ../lib/gifkit, never from the
    current directory; without a usable module only the commands that need it fail, by name."""

    MODULE = os.path.join(os.path.dirname(GIFKIT), "gifkit-qt.so")

    def test_the_program_needs_no_qt_library(self):
        dynamic = subprocess.run(["readelf", "-d", GIFKIT], capture_output=True, text=True,
                                 check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic)
        self.assertTrue(needed)
        self.assertEqual([name for name in needed if "Qt" in name], [])

    def test_the_module_is_found_where_installed_and_a_bad_one_is_named(self):
        """Each case: where a module lies (beside the program, in ../lib/gifkit, in the current
        directory) as the real one or as junk, then encode's exit code and error pattern."""
        with open(self.MODULE, "rb") as f:
            real = f.read()
        png = self.write("in.png", ppm_as_png(4, 3))
        junk = b"not a shared object"
        cases = [
            ({"bin": real}, 0, NOTHING),
            ({"lib/gifkit": real}, 0, NOTHING),
            ({"bin": real, "cwd": junk}, 0, NOTHING),
            ({}, 1, r"\Agifkit: \S*/in.png: cannot load the Qt backend module \S*"
                    r"/lib/gifkit/gifkit-qt\.so: No such file or directory\n\Z"),
            ({"cwd": real}, 1, r"\Agifkit: \S*/in.png: cannot load the Qt backend module "
                               r"\S*/lib/gifkit/gifkit-qt\.so: No such file or directory\n\Z"),
            ({"bin": junk}, 1, r"\Agifkit: \S*/in.png: cannot load the Qt backend module "
                               r"\S*/bin/gifkit-qt\.so: [^\n]*\n\Z"),
            ({"lib/gifkit": junk}, 1, r"\Agifkit: \S*/in.png: cannot load the Qt backend "
                                      r"module \S*/lib/gifkit/gifkit-qt\.so: [^\n]*\n\Z"),
        ]
        for number, (places, code, err) in enumerate(cases):
            with self.subTest(places=sorted(places)):
                root = self.path(f"tree{number}")
                for folder in ("bin", "lib/gifkit", "cwd"):
                    os.makedirs(os.path.join(root, folder))
                for folder, content in places.items():
                    with open(os.path.join(root, folder, "gifkit-qt.so"), "wb") as f:
                        f.write(content)
                program = os.path.join(root, "bin", "gifkit")
                with open(GIFKIT, "rb") as source, open(program, "wb") as target:
                    target.write(source.read())
                os.chmod(program, 0o755)
                out = os.path.join(root, "out.gif")
                result = subprocess.run([program, "encode", png, out], capture_output=True,
                                        timeout=120, cwd=os.path.join(root, "cwd"))
                self.check(result, code, NOTHING, err)
                self.assertEqual(os.path.exists(out), code == 0)
                # The commands that need no Qt work whatever became of the module.
                self.check(subprocess.run([program, "optimize", "-o", out, ANIMATION],
                                          capture_output=True, timeout=120), 0, NOTHING, NOTHING)


if __name__ == "__main__":
    unittest.main()
