"""End to end: `giftool play` shows a two-frame GIF in a real window and the view's timer
steps through both frames, in the window's own thread and with asynchronous drawing.

The Windows build runs the same cases with giftool.exe under Wine (WINE_PREFIX set, see
winesession.py), its window found by its title."""

import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, stop, wait_for  # noqa: E402

WINDOWS = "WINE_PREFIX" in os.environ
if WINDOWS:
    from winesession import WINE, WineSession  # noqa: E402
GIFTOOL = ([WINE] if WINDOWS else []) + [os.environ["GIFTOOL"]]
RED, BLUE = (255, 0, 0), (0, 0, 255)


def two_frame_gif(path):
    """A 60 x 40 picture: red for 0.2 s, then blue for 0.2 s, looping."""
    frames = [Image.new("P", (60, 40), 0), Image.new("P", (60, 40), 1)]
    for frame in frames:
        frame.putpalette(list(RED) + list(BLUE) + [0] * (254 * 3))
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=200, loop=0,
                   optimize=False)


class GiftoolPlayTest(unittest.TestCase):
    def client_area(self, session, gif):
        """The play window: its X window and its client area's origin and size."""
        if WINDOWS:
            title = "giftool play - " + gif
            window = session.find_window(title)
            info = session.window_info(title)
            return window, info["client_origin"], info["client"]
        window = session.find_window("giftool")
        g = session.settled_geometry(window)
        return window, (g.client_x, g.client_y), (g.width, g.height)

    def play_and_watch(self, *options):
        with tempfile.TemporaryDirectory() as tmp, \
                (WineSession() if WINDOWS else XSession()) as session:
            x = session.x if WINDOWS else session
            gif = os.path.join(tmp, "two.gif")
            two_frame_gif(gif)
            process = subprocess.Popen([*GIFTOOL, "play", gif, *options], env=session.env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                window, origin, size = self.client_area(session, gif)
                if WINDOWS:
                    # Windows gives a captioned window a minimum width of its own.
                    self.assertGreaterEqual(size[0], 64)
                    self.assertEqual(size[1], 40)
                else:
                    self.assertEqual(size, (64, 40), "sized to the picture (64 wide at least)")
                seen = set()

                def probe():
                    shot = x.screenshot(os.path.join(tmp, "shot.png"))
                    seen.add(shot.getpixel((origin[0] + 30, origin[1] + 20)))
                    return RED in seen and BLUE in seen
                wait_for("both frames on the screen", probe, timeout=20, interval=0.05)
                if WINDOWS:
                    # Wine's own windows take the keys once clicked (no window manager).
                    x.click(window, 30, 20)
                    x.run(["xdotool", "key", "alt+F4"])
                else:
                    x.key(window, "alt+F4")
                self.assertEqual(stop(process, timeout=20), 0)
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
