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
