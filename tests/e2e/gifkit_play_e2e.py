"""End to end: `gifkit play` shows a two-frame GIF in a real window titled with the file's
name, and the view's timer steps through both frames, in the window's own thread and with
asynchronous drawing; --size gives the window another size, in which --stretch and --center
place the picture; nothing but the program's own output reaches the terminal.

The Windows build runs the same cases with gifkit.exe under Wine (WINE_PREFIX set, see
winesession.py), its window found by its title and measured by what Windows reports."""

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
    from winesession import WineSession  # noqa: E402
GIFKIT = os.environ["GIFKIT"]
NAME = "two.gif"
RED, BLUE = (255, 0, 0), (0, 0, 255)
PICTURE = {RED, BLUE}


def two_frame_gif(path):
    """A 60 x 40 picture: red for 0.2 s, then blue for 0.2 s, looping."""
    frames = [Image.new("P", (60, 40), 0), Image.new("P", (60, 40), 1)]
    for frame in frames:
        frame.putpalette(list(RED) + list(BLUE) + [0] * (254 * 3))
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=200, loop=0,
                   optimize=False)


def close_by_keyboard(x, window, process, tries=3):
    """Alt+F4 to the window, again if the program is still running a few seconds later: right
    after a window appears, openbox now and then lets the first keystroke pass by. Wine's own
    windows (no window manager) take the keys once clicked."""
    for _ in range(tries):
        if WINDOWS:
            x.click(window, 2, 2)
            x.run(["xdotool", "key", "alt+F4"])
        else:
            x.key(window, "alt+F4")
        try:
            process.wait(timeout=3)
            return
        except subprocess.TimeoutExpired:
            pass


class GifkitPlayTest(unittest.TestCase):
    def play(self, *options, size=(64, 40), inside=((30, 20),), outside=(), both_frames=False,
             name=NAME):
        """Plays the picture, saved as `name`, with `options`; checks the window's title and
        inside size, that the points `inside` (client coordinates) show the picture and the
        points `outside` never do, and that the program ends cleanly with nothing on standard
        error. Windows: returns the pixels of the caption's left end, where Windows shows the
        window's icon (None on Linux)."""
        title = f"{name} - gifkit"
        caption_start = None
        with tempfile.TemporaryDirectory() as tmp, \
                (WineSession() if WINDOWS else XSession()) as session:
            x = session.x if WINDOWS else session
            gif = os.path.join(tmp, name)
            two_frame_gif(gif)
            # Without a runtime directory Qt would print a notice on every start.
            env = {k: v for k, v in session.env.items() if k != "XDG_RUNTIME_DIR"}
            # Wine reads the command line by the locale's character set.
            env["LC_ALL"] = "C.UTF-8"
            process = subprocess.Popen(session.command(GIFKIT, "play", *options, gif), env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                if WINDOWS:
                    window = session.find_window(title)
                    info = session.window_info(title)
                    (client_x, client_y), (width, height) = info["client_origin"], info["client"]
                    # Windows keeps a captioned window at least its minimum width.
                    self.assertEqual(height, size[1])
                    self.assertGreaterEqual(width, size[0])
                    if size[0] >= 200:
                        self.assertEqual(width, size[0])
                else:
                    window = x.find_window("gifkit")
                    self.assertEqual(x.window_name(window), title)
                    g = x.settled_geometry(window)
                    client_x, client_y = g.client_x, g.client_y
                    self.assertEqual((g.width, g.height), size)
                seen = set()

                def probe():
                    shot = x.screenshot(os.path.join(tmp, "shot.png"))
                    colours = [shot.getpixel((client_x + px, client_y + py)) for px, py in inside]
                    for px, py in outside:
                        self.assertNotIn(shot.getpixel((client_x + px, client_y + py)),
                                         PICTURE, f"the picture reaches {px},{py}")
                    seen.update(colours)
                    shows = all(colour in PICTURE for colour in colours)
                    return shows and (not both_frames or PICTURE <= seen)
                wait_for("the picture on the screen", probe, timeout=20, interval=0.05)
                if WINDOWS:
                    shot = x.screenshot(os.path.join(tmp, "shot.png"))
                    left, top = info["window"][:2]
                    caption_start = [shot.getpixel((px, py)) for px in range(left, left + 28)
                                     for py in range(top, client_y)]
                close_by_keyboard(x, window, process)
                self.assertEqual(stop(process, timeout=20), 0)
                self.assertEqual(process.stderr.read(), b"")
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        return caption_start

    def test_plays_both_frames(self):
        # Sized to the picture, 64 wide at least.
        self.play(both_frames=True)

    def test_plays_both_frames_drawing_asynchronously(self):
        self.play("--async", both_frames=True)

    def test_a_larger_window_shows_the_picture_at_its_top_left(self):
        self.play("--size", "200x100", size=(200, 100), inside=((30, 20),),
                  outside=((100, 70), (190, 90)))

    def test_stretch_fills_the_window(self):
        self.play("--size", "200x100", "--stretch", size=(200, 100),
                  inside=((2, 2), (100, 70), (197, 97)))

    def test_center_places_the_picture_in_the_middle(self):
        # 60 x 40 in 200 x 100: columns 70 to 129, rows 30 to 69.
        self.play("--size", "200x100", "--center", size=(200, 100),
                  inside=((72, 32), (100, 50), (127, 67)), outside=((5, 5), (190, 90)))

    @unittest.skipUnless(WINDOWS, "the Windows title and caption icon")
    def test_titles_a_name_in_any_script_and_shows_the_programs_icon(self):
        # Greek, Cyrillic, CJK and an emoji: found by exactly this title (window_info compares
        # UTF-16 titles).
        caption_start = self.play(name="Ωmega файл 漢字 \U0001F381.gif")
        # The caption shows the program's icon, the banner's red and gold gift box, not
        # Windows' plain one: the caption itself has neither colour.
        red = [p for p in caption_start if p[0] > 180 and p[1] < 90 and p[2] < 110]
        gold = [p for p in caption_start if p[0] > 200 and p[1] > 150 and p[2] < 100]
        self.assertGreater(len(red), 20)
        self.assertGreater(len(gold), 20)


if __name__ == "__main__":
    unittest.main()
