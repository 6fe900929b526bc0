"""gifkit.exe, the Windows build, under Wine: every file command once, and the Windows traps
for a command-line tool: binary pictures through standard input and output (which Windows
opens in text mode), text ending lines with CR LF, the system's error texts. play, copy and
paste have their end-to-end tests (tests/e2e). Needs no display.

Environment (set by CTest): GIFKIT (gifkit.exe), GIFKIT_EMULATOR (runs it: Wine),
GIFKIT_TEST_DATA (tests/data)."""

import os
import struct
import subprocess
import tempfile
import unittest

from PIL import Image

GIFKIT = [os.environ["GIFKIT_EMULATOR"], os.environ["GIFKIT"]]
SUITE = os.path.join(os.environ["GIFKIT_TEST_DATA"], "peterdn-gif-test-suite", "gifs")
ANIMATION = os.path.join(SUITE, "animated_transparent_loop.gif")  # 4 frames, loops forever


def ppm(width, height, pixel):
    """A binary PPM whose pixels are pixel(x, y) -> (r, g, b)."""
    body = bytes(c for y in range(height) for x in range(width) for c in pixel(x, y))
    return f"P6 {width} {height} 255\n".encode() + body


class GifkitOnWindowsTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self._tmp.cleanup)
        self.tmp = self._tmp.name
        # Bytes that text mode would change: CR LF, a lone LF, ^Z (end of file to a text reader).
        self.picture = ppm(3, 2, lambda x, y: ((13, 10, 26), (10, 10, 10), (255, 0, 0))[x])
        with open(self.path("in.ppm"), "wb") as f:
            f.write(self.picture)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def gifkit(self, *args, stdin=b"", code=0):
        result = subprocess.run([*GIFKIT, *args], input=stdin, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, code, result.stderr)
        return result

    def test_info_speaks_in_windows_lines_and_errors_name_the_file(self):
        out = self.gifkit("info", ANIMATION).stdout.decode()
        self.assertRegex(out, r"\Afile=.* version=89a screen=100x100 frames=4 loop=forever .*\r\n"
                              r"frame=0 origin=0,0 size=100x100 delay=1000ms disposal=keep ")
        self.assertEqual(out.count("\r\n"), 5)
        err = self.gifkit("info", self.path("missing.gif"), code=1).stderr.decode()
        self.assertRegex(err, r"\Agifkit: \S*missing\.gif: No such file or directory\r\n\Z")
        self.assertRegex(self.gifkit("--version").stdout.decode(), r"\Agifkit \d+\.\d+")

    def test_pictures_pass_through_standard_input_and_output_unchanged(self):
        # encode to standard output, read back from standard input: the same GIF.
        gif = self.gifkit("encode", self.path("in.ppm"), "-").stdout
        self.assertRegex(gif[:6], rb"\AGIF8[79]a")
        self.assertEqual(struct.unpack("<HH", gif[6:10]), (3, 2))
        with open(self.path("out.gif"), "wb") as f:
            f.write(gif)
        with Image.open(self.path("out.gif")) as decoded:
            self.assertEqual(list(decoded.convert("RGB").getdata()),
                             [(13, 10, 26), (10, 10, 10), (255, 0, 0)] * 2)
        info = self.gifkit("info", "-", stdin=gif).stdout.decode()
        self.assertIn("screen=3x2 frames=1", info)
        # A picture from standard input.
        self.gifkit("encode", "-", self.path("piped.gif"), stdin=self.picture)
        with open(self.path("piped.gif"), "rb") as f:
            self.assertEqual(f.read(), gif)

    def test_decode_frames_and_make_write_their_files(self):
        self.gifkit("decode", ANIMATION, self.path("decoded"))
        self.assertEqual(sorted(os.listdir(self.path("decoded"))),
                         [f"image-{i:03d}.png" for i in range(4)])
        with Image.open(self.path("decoded/image-001.png")) as second:
            self.assertEqual(second.size, (30, 30))
        self.gifkit("frames", ANIMATION, self.path("frames"))
        with Image.open(self.path("frames/frame-003.png")) as last:
            self.assertEqual((last.size, last.mode), ((100, 100), "RGBA"))
        with open(self.path("other.ppm"), "wb") as f:
            f.write(ppm(3, 2, lambda x, y: (0, 0, 255)))
        self.gifkit("make", "--delay", "20", "-o", self.path("anim.gif"), self.path("in.ppm"),
                     self.path("other.ppm"))
        info = self.gifkit("info", self.path("anim.gif")).stdout.decode()
        self.assertIn("frames=2", info)
        self.assertIn("delay=200ms", info)


if __name__ == "__main__":
    unittest.main()
