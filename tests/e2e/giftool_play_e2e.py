"""End to end: `giftool play` shows a two-frame GIF in a real window and the view's timer
steps through both frames, in the window's own thread and with asynchronous drawing."""

import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, stop, wait_for  # noqa: E402

GIFTOOL = os.environ["GIFTOOL"]
RED, BLUE = (255, 0, 0), (0, 0, 255)


def two_frame_gif(path):
    """A 60 x 40 picture: red for 0.2 s, then blue for 0.2 s, looping."""
    frames = [Image.new("P", (60, 40), 0), Image.new("P", (60, 40), 1)]
    for frame in frames:
        frame.putpalette(list(RED) + list(BLUE) + [0] * (254 * 3))
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=200, loop=0,
                   optimize=False)


class GiftoolPlayTest(unittest.TestCase):
    def play_and_watch(self, *options):
        with tempfile.TemporaryDirectory() as tmp, XSession() as x:
            gif = os.path.join(tmp, "two.gif")
            two_frame_gif(gif)
            process = subprocess.Popen([GIFTOOL, "play", gif, *options], env=x.env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                window = x.find_window("giftool")
                g = x.settled_geometry(window)
                self.assertEqual((g.width, g.height), (64, 40), "sized to the picture (64 wide at least)")
                seen = set()

                def probe():
                    shot = x.screenshot(os.path.join(tmp, "shot.png"))
                    seen.add(shot.getpixel((g.client_x + 30, g.client_y + 20)))
                    return RED in seen and BLUE in seen
                wait_for("both frames on the screen", probe, timeout=20, interval=0.05)
                x.key(window, "alt+F4")
                self.assertEqual(stop(process), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()

    def test_plays_both_frames(self):
        self.play_and_watch()

    def test_plays_both_frames_drawing_asynchronously(self):
        self.play_and_watch("--async")


if __name__ == "__main__":
    unittest.main()
