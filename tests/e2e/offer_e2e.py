#!/usr/bin/python3
"""End-to-end tests of the bonus-offer program under Xvfb with the openbox window manager.

A fake companion program `korvin.exe` and a fake browser opener `xdg-open` sit on PATH; both
append what they were given to one log, so the log shows what happened and in which order.

Environment (set by CTest):
  BONUS_OFFER          the program under test
  BONUS_OFFER_DAMAGED  the same program built with a banner the GIF reader rejects
  OFFER_DEFINITION     the window definition text, for the site address
  BANNER_REFERENCE     the banner picture as decoded, as PNG
Run one case: offer_e2e.py OfferWindowTest.test_accept
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import SCREEN_HEIGHT, SCREEN_WIDTH, XSession, stop, wait_for  # noqa: E402

CAPTION = "SPECIAL EXTRA BONUS! Our Way of Saying Thank You."
WINDOW_CLASS = "bonus-offer"
CLIENT_SIZE = (397, 295)
ACCEPT = (176, 264, 273, 289)   # left, top, right, bottom (exclusive)
DECLINE = (291, 264, 388, 289)
RED, MAROON, BLACK = (255, 0, 0), (128, 0, 0), (0, 0, 0)

FAKE_KORVIN = """#!/bin/sh
echo "korvin start $*" >> "$E2E_LOG"
echo "korvin show ${STARTUP_SHOW_WINDOW:-unset}" >> "$E2E_LOG"
sleep 0.5
echo "korvin end" >> "$E2E_LOG"
exit ${KORVIN_EXIT:-0}
"""
FAKE_OPENER = """#!/bin/sh
echo "open $# $*" >> "$E2E_LOG"
"""


def site_address():
    with open(os.environ["OFFER_DEFINITION"], encoding="utf-8") as f:
        return re.search(r"^\s*Parameters = '([^']*)'", f.read(), re.M).group(1)


def centre(rect):
    return ((rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2)


class OfferWindowTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="offer-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        self.log = os.path.join(self.dir, "log")
        self.install("korvin.exe", FAKE_KORVIN)
        self.install("xdg-open", FAKE_OPENER)
        self.x = XSession().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.site = site_address()

    def install(self, name, script):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, 0o755)

    def start(self, program=None, korvin_exit=0):
        env = dict(self.x.env, PATH=f"{self.bin}:/usr/bin:/bin", E2E_LOG=self.log,
                   KORVIN_EXIT=str(korvin_exit))
        self.process = subprocess.Popen([program or os.environ["BONUS_OFFER"]], env=env,
                                        cwd=self.dir)
        self.addCleanup(lambda: self.process.poll() is None and self.process.kill())
        if program:
            return None
        self.window = self.x.find_window(WINDOW_CLASS)
        self.geometry = self.x.settled_geometry(self.window)
        return self.window

    def log_lines(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def finish(self, expected_log):
        """The program ends with exit code 0 and the log becomes exactly `expected_log` (the
        opener runs detached, so its line may come a little after the program has ended)."""
        self.assertEqual(stop(self.process), 0)
        if expected_log:
            try:
                wait_for("the log", lambda: len(self.log_lines()) >= len(expected_log), 5)
            except TimeoutError:
                pass
        else:
            time.sleep(0.5)
        self.assertEqual(self.log_lines(), expected_log)

    def page(self, path):
        return f"open 1 {self.site}{path}"

    def client_to_screen(self, x, y):
        return self.geometry.client_x + x, self.geometry.client_y + y

    def pixel(self, image, x, y):
        return image.getpixel(self.client_to_screen(x, y))

    def wait_for_look(self, point, colour, what):
        """Polls screenshots until the client pixel at `point` has `colour`; returns the last
        screenshot."""
        shot = os.path.join(self.dir, "shot.png")

        def probe():
            image = self.x.screenshot(shot)
            return image if self.pixel(image, *point) == colour else None
        try:
            return wait_for(what, probe, 5, interval=0.1)
        except TimeoutError:
            image = self.x.screenshot(shot)
            self.fail(f"{what}: pixel {point} is {self.pixel(image, *point)}, not {colour}")

    # ---- the choices ----

    def test_accept(self):
        self.start(korvin_exit=7)  # a non-zero exit code changes nothing
        self.x.click(self.window, *centre(ACCEPT))
        self.finish([f"korvin start {self.site}", "korvin show 1", "korvin end",
                     self.page("/zentaro/velmora.html")])

    def test_companion_missing(self):
        os.remove(os.path.join(self.bin, "korvin.exe"))
        self.start()
        self.x.click(self.window, *centre(ACCEPT))
        self.finish([self.page("/zentaro/velmora.html")])

    def test_decline(self):
        self.start()
        self.x.click(self.window, *centre(DECLINE))
        self.finish([self.page("/zentaro/declined.html")])

    def test_alt_f4(self):
        self.start()
        self.x.key(self.window, "alt+F4")
        self.finish([])

    def test_close_box(self):
        self.start()
        left, top, width, _ = self.geometry.outer
        # openbox puts the close button last on the title bar, about 12 pixels from the right.
        self.x.run(["xdotool", "mousemove", str(left + width - 12),
                    str(top + self.geometry.frame_top // 2), "click", "1"])
        self.finish([])

    # ---- what the user cannot do ----

    def test_keys_choose_nothing(self):
        self.start()
        self.x.key(self.window, "Return", "space", "Tab", "Escape", "a", "i", "d")
        time.sleep(0.5)
        self.assertIsNone(self.process.poll())
        self.assertEqual(self.x.visible_windows(WINDOW_CLASS), [self.window])
        self.assertEqual(self.log_lines(), [])
        self.x.key(self.window, "alt+F4")
        self.finish([])

    def test_press_leave_release_does_nothing(self):
        self.start()
        accept = centre(ACCEPT)
        self.x.run(["xdotool", "mousemove", "--window", self.window, *map(str, accept),
                    "mousedown", "1"])
        # Pressed look: the top-left frame line in ColorShadow (black).
        self.wait_for_look((ACCEPT[0], ACCEPT[1]), BLACK, "the pressed look")
        self.x.run(["xdotool", "mousemove", "--window", self.window, "100", "280", "mouseup", "1"])
        self.x.move_pointer(0, 0)
        self.wait_for_look((ACCEPT[0], ACCEPT[1]), MAROON, "the normal look again")
        time.sleep(0.5)
        self.assertIsNone(self.process.poll())
        self.assertEqual(self.log_lines(), [])
        self.x.key(self.window, "alt+F4")
        self.finish([])

    # ---- the window ----

    def test_window_layout(self):
        self.start()
        self.assertEqual(self.x.window_name(self.window), CAPTION)
        g = self.geometry
        self.assertEqual((g.width, g.height), CLIENT_SIZE)
        left, top, width, height = g.outer
        self.assertEqual((left, top), ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2))
        hints = self.x.run(["xprop", "-id", self.window, "_NET_WM_WINDOW_TYPE", "WM_NORMAL_HINTS"])
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", hints)
        self.assertIn("minimum size: 397 by 295", hints)
        self.assertIn("maximum size: 397 by 295", hints)

        self.x.move_pointer(0, 0)
        image = self.wait_for_look((ACCEPT[0] + 4, ACCEPT[1] + 4), RED, "the painted window")
        px = lambda x, y: self.pixel(image, x, y)  # noqa: E731
        face = px(5, 280)
        shadow, highlight = px(0, 253), px(0, 255)
        self.assertLess(sum(shadow), sum(face))
        self.assertGreater(sum(highlight), sum(face))
        for x in (0, 150, 396):  # the separator runs across the full width
            self.assertEqual(px(x, 253), shadow, f"shadow line at x {x}")
            self.assertEqual(px(x, 254), face, f"window colour at x {x}")
            self.assertEqual(px(x, 255), highlight, f"highlight line at x {x}")
        for x, y in ((5, 260), (170, 276), (174, 288), (280, 276), (392, 276), (200, 292)):
            self.assertEqual(px(x, y), face, f"window colour at {x}, {y}")

        for rect, fill in ((ACCEPT, RED), (DECLINE, face)):
            l, t, r, b = rect
            for x, y in ((l, t), (r - 1, t), (l, b - 1), (r - 1, b - 1), (l + 20, t),
                         (l, t + 12), (r - 1, t + 12), (l + 20, b - 1)):
                self.assertEqual(px(x, y), MAROON, f"frame at {x}, {y}")
            for x, y in ((l + 1, t + 1), (l + 5, t + 3), (r - 3, b - 3), (l + 2, t + 20)):
                self.assertEqual(px(x, y), fill, f"face at {x}, {y}")
            caption = {px(x, y) for x in range(l + 20, r - 20) for y in range(t + 6, b - 6)}
            self.assertGreater(len(caption), 1, "the caption is drawn")

        # The banner sits at x -1, so the window shows picture columns 1 to 397, down to the
        # separator; the reference is the picture as decoded (its undecoded end black).
        reference = Image.open(os.environ["BANNER_REFERENCE"]).convert("RGB")
        wrong = [(x, y) for y in range(253) for x in range(397)
                 if px(x, y) != reference.getpixel((x + 1, y))]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} banner pixels differ")

        # Hover: the frame turns black while the pointer is over the button, maroon after.
        self.x.run(["xdotool", "mousemove", "--window", self.window, *map(str, centre(DECLINE))])
        self.wait_for_look((DECLINE[0], DECLINE[1]), BLACK, "the hover look")
        self.x.move_pointer(0, 0)
        self.wait_for_look((DECLINE[0], DECLINE[1]), MAROON, "the hover look ending")

        self.x.key(self.window, "alt+F4")
        self.finish([])

    def test_damaged_banner(self):
        self.start(os.environ["BONUS_OFFER_DAMAGED"])

        def box():
            ids = self.x.run(["xdotool", "search", "--onlyvisible", "--name",
                              "^Application Error$"], check=False).split()
            return ids[0] if ids else None
        window = wait_for("the Application Error box", box, 15)
        self.assertEqual(self.x.visible_windows(WINDOW_CLASS), [window],
                         "the box is the program's only window")
        self.x.key(window, "Return")
        self.assertEqual(stop(self.process), 1)
        time.sleep(0.5)
        self.assertEqual(self.log_lines(), [])


if __name__ == "__main__":
    unittest.main()
