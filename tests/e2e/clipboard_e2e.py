"""End to end: GIF pictures through the X11 clipboard. `gifkit copy` offers the length-prefixed
GIF stream under the target "GIF Image" (and the picture as an image) until another program
takes the clipboard; `gifkit paste` reads what xclip offers.

The Windows build runs the same cases with gifkit.exe under Wine (WINE_PREFIX set, see
winesession.py): its Windows clipboard reaches X programs through Wine, the registered format
"GIF Image" under its name and the bitmap as image/bmp."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, stop, wait_for  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from gif_bytes import image  # noqa: E402

WINDOWS = "WINE_PREFIX" in os.environ
if WINDOWS:
    from winesession import WineSession  # noqa: E402
GIFKIT = os.environ["GIFKIT"]
# The X target under which bitmaps travel: Wine hands a Windows DIB over as a BMP file.
IMAGE_TARGET = "image/bmp" if WINDOWS else "image/png"


def sample_png(path):
    """A 37 x 23 picture of 6 colours: kept exactly by the encoder."""
    image = Image.new("RGB", (37, 23))
    colours = [(255, 0, 0), (0, 128, 0), (0, 0, 255), (250, 250, 250), (12, 34, 56), (0, 0, 0)]
    image.putdata([colours[(x * 3 + y) % 6] for y in range(23) for x in range(37)])
    image.save(path)
    return image


def placed_frame_gif(screen_width, screen_height, left, top, width, height):
    """A GIF89a whose screen is larger than its one frame (of black, colour 0), placed inside it."""
    return (b"GIF89a" + struct.pack("<HH", screen_width, screen_height) + bytes([0x80, 0, 0])
            + bytes([0, 0, 0, 255, 255, 255]) + image(left, top, width, height, 0) + b"\x3b")


class ClipboardTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name
        self.session = (WineSession() if WINDOWS else XSession()).__enter__()
        self.x = self.session.x if WINDOWS else self.session
        self.env = self.session.env
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            if server.poll() is None:
                server.terminate()
                server.wait(timeout=5)
        self.session.__exit__(None, None, None)
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def gifkit(self, *args):
        result = subprocess.run(self.session.command(GIFKIT, *args), env=self.env,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout

    def encoded_gif(self):
        image = sample_png(self.path("in.png"))
        self.gifkit("encode", self.path("in.png"), self.path("in.gif"))
        with open(self.path("in.gif"), "rb") as f:
            return image, f.read()

    def xclip_offer(self, target, data):
        """xclip owning the clipboard in the foreground, offering `data` under `target`."""
        server = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", target,
                                   "-i"], env=self.x.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.servers.append(server)
        server.stdin.write(data)
        server.stdin.close()
        wait_for("xclip to own the clipboard",
                 lambda: target in self.x.run(["xclip", "-selection", "clipboard", "-t",
                                               "TARGETS", "-o"], check=False))
        return server

    def test_copy_offers_the_prefixed_stream_until_taken_over(self):
        image, gif = self.encoded_gif()
        command = self.session.command(GIFKIT, "copy", self.path("in.gif"), "--timeout", "60")
        copier = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.servers.append(copier)
        self.assertTrue(copier.stdout.readline().startswith(b"copied"))

        def offered():
            listed = self.x.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"],
                                check=False).splitlines()
            return listed if "GIF Image" in listed else None
        # Wine hands the Windows clipboard over to X a moment after gifkit has filled it.
        targets = wait_for("the copy on the X clipboard", offered, 10)
        self.assertIn(IMAGE_TARGET, targets)
        data = subprocess.run(["xclip", "-selection", "clipboard", "-t", "GIF Image", "-o"],
                              env=self.x.env, capture_output=True, check=True).stdout
        self.assertEqual(data, struct.pack("<I", len(gif)) + gif)
        picture = subprocess.run(["xclip", "-selection", "clipboard", "-t", IMAGE_TARGET, "-o"],
                                 env=self.x.env, capture_output=True, check=True).stdout
        with open(self.path("frame0"), "wb") as f:
            f.write(picture)
        with Image.open(self.path("frame0")) as pasted:
            self.assertEqual(list(pasted.convert("RGB").getdata()), list(image.getdata()))

        self.xclip_offer("text/plain", b"someone else")
        self.assertEqual(stop(copier, timeout=10), 0)
        self.assertIn(b"clipboard taken over", copier.stdout.read())

    def test_paste_reads_gif_data_offered_by_another_program(self):
        _, gif = self.encoded_gif()
        self.xclip_offer("GIF Image", struct.pack("<I", len(gif)) + gif)
        self.gifkit("paste", self.path("out.gif"))
        with open(self.path("out.gif"), "rb") as f:
            self.assertEqual(f.read(), gif)

    def test_paste_keeps_the_picture_honours_the_budget_and_names_the_clipboard(self):
        """Each case: what the clipboard offers under "GIF Image" (or a plain image), gifkit's
        extra arguments, then the exit code and either the bytes written or the error's pattern."""
        placed = placed_frame_gif(100, 100, 20, 20, 10, 10)
        vast = placed_frame_gif(5000, 5000, 0, 0, 1, 1)
        sample_png(self.path("in.png")).save(self.path("in.image"),
                                             format=IMAGE_TARGET.split("/")[1])
        with open(self.path("in.image"), "rb") as f:
            plain = f.read()
        cases = [
            ("GIF Image", struct.pack("<I", len(placed)) + placed, [], 0, placed),
            ("GIF Image", struct.pack("<I", len(vast)) + vast, ["--max-pixels", "1000"], 1,
             r"<clipboard>: GIF logical screen of 5000 x 5000 pixels is over the pixel budget "
             r"of 1000 pixels"),
            ("GIF Image", struct.pack("<I", 20) + placed, [], 1,
             r"<clipboard>: the file ends before its first image"),
            ("GIF Image", struct.pack("<I", len(placed) + 5) + placed, [], 1,
             r'<clipboard>: the "GIF Image" data says %d bytes but holds %d'
             % (len(placed) + 5, len(placed))),
            (IMAGE_TARGET, plain, ["--max-pixels", "100"], 1,
             r"<clipboard>: a picture of 37 x 23 pixels is over the pixel budget of 100 pixels"),
        ]
        for target, data, options, code, expected in cases:
            with self.subTest(target=target, options=options, size=len(data)):
                server = self.xclip_offer(target, data)
                out = self.path("out.gif")
                result = subprocess.run(self.session.command(GIFKIT, *options, "paste", out),
                                        env=self.env, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, code, result.stderr.decode())
                if code == 0:
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), expected)
                    os.remove(out)
                else:
                    self.assertRegex(result.stderr.decode(), r"\Agifkit: " + expected + r"\r?\n\Z")
                    self.assertFalse(os.path.exists(out))
                server.terminate()
                server.wait(timeout=5)

    def test_paste_takes_a_plain_image_without_gif_data(self):
        image = sample_png(self.path("in.png"))
        image.save(self.path("in.image"), format=IMAGE_TARGET.split("/")[1])
        with open(self.path("in.image"), "rb") as f:
            self.xclip_offer(IMAGE_TARGET, f.read())
        self.gifkit("paste", self.path("out.gif"))
        with Image.open(self.path("out.gif")) as pasted:
            self.assertEqual(list(pasted.convert("RGB").getdata()), list(image.getdata()))

    def test_paste_fails_cleanly_without_a_picture(self):
        self.xclip_offer("text/plain", b"no picture here")
        result = subprocess.run(self.session.command(GIFKIT, "paste", self.path("out.gif")),
                                env=self.env, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"The clipboard holds no picture", result.stderr)
        self.assertFalse(os.path.exists(self.path("out.gif")))


if __name__ == "__main__":
    unittest.main()
