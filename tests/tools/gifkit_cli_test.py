"""gifkit as a command-line program: a table of cases, each the arguments, standard input, the
exit code and patterns for standard output and standard error; then round trips through "-",
the output folders of decode and frames, and the JSON form of info. Needs no display."""

import json
import os
import pty
import re
import struct
import subprocess
import tempfile
import unittest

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


def ppm(width, height, pixel):
    """A binary PPM whose pixels are pixel(x, y) -> (r, g, b)."""
    body = bytes(c for y in range(height) for x in range(width) for c in pixel(x, y))
    return f"P6 {width} {height} 255\n".encode() + body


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
        (["make", "--delay", "6554", "a.ppm"], b"", 2, NOTHING, r"--delay must be .* to 6553"),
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
         r"\Agifkit: \S*/text.gif: Unknown GIF version\n\Z"),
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
         r"\Agifkit: \S*/text.gif: Unknown GIF version\n\Z"),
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

        again = self.gifkit("decode", ANIMATION, out)
        self.check(again, 1, NOTHING, r"\Agifkit: \S*/image-000.png: file exists "
                                      r"\(use --force to overwrite\)\n\Z")
        self.assertEqual(before, {n: os.path.getmtime(os.path.join(out, n)) for n in names})
        self.check(self.gifkit("frames", "--force", ANIMATION, out), 0, NOTHING, NOTHING)

    def test_a_file_where_the_folder_should_be_fails(self):
        blocker = self.write("blocker", b"")
        self.check(self.gifkit("decode", ANIMATION, os.path.join(blocker, "out")), 1, NOTHING,
                   r"\Agifkit: \S*blocker/out: " + ONE_LINE[2:])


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


if __name__ == "__main__":
    unittest.main()
