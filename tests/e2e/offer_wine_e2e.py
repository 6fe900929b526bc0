#!/usr/bin/python3
"""End-to-end tests of the Windows program bonus-offer.exe under Wine in Xvfb.

The program sits in a folder of its own with a fake companion `korvin.exe` beside it (a tiny
Windows program of the test suite, helpers/fake_korvin.cpp) and runs from another folder. Wine
hands the shell's "open" of an address to the first `xdg-open` on PATH: a fake one that logs it.
Both append to one log, so the log shows what happened and in which order.

Environment (set by CTest), besides winesession.py's:
  BONUS_OFFER          bonus-offer.exe
  BONUS_OFFER_DAMAGED  the same program built with a banner the GIF reader rejects
  FAKE_KORVIN          the fake companion program
  OFFER_DEFINITION     the window definition text, for the site address
  BANNER_REFERENCE     the banner picture as decoded, as PNG
  ACCESSIBLE_CLIENT    a small Windows program that reads a window as a screen reader does
Run one case: offer_wine_e2e.py OfferWindowWineTest.test_accept
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from offer_e2e import (Layout, ScreenChecks, centre,  # noqa: E402  (shared with Linux)
                       site_address)
from winesession import WineSession  # noqa: E402
from xsession import stop, wait_for  # noqa: E402

CAPTION = "SPECIAL EXTRA BONUS! Our Way of Saying Thank You."
CLIENT_SIZE = (397, 295)
ACCEPT = (176, 264, 273, 289)   # left, top, right, bottom (exclusive)
DECLINE = (291, 264, 388, 289)
RED, MAROON, BLACK = (255, 0, 0), (128, 0, 0), (0, 0, 0)
WS_CAPTION, WS_SYSMENU, WS_THICKFRAME = 0x00C00000, 0x00080000, 0x00040000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_EX_TOOLWINDOW = 0x00020000, 0x00010000, 0x00000080
# Microsoft Active Accessibility's roles and states.
ROLE_CLIENT, ROLE_GRAPHIC, ROLE_PUSHBUTTON = 10, 40, 43
STATE_UNAVAILABLE, STATE_READONLY = 0x1, 0x40

FAKE_OPENER = """#!/bin/sh
echo "open $# $*" >> "$E2E_LOG"
"""


class OfferWineTestCase(ScreenChecks, unittest.TestCase):
    """The program and its fake companion in folders of their own, a fake opener on PATH, a
    Wine session of density `dpi`, and what to look at on the screen."""
    dpi = 96

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="offer-wine-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.program_dir = os.path.join(self.dir, "program")
        self.work = os.path.join(self.dir, "work")
        self.bin = os.path.join(self.dir, "bin")
        for folder in (self.program_dir, self.work, self.bin):
            os.mkdir(folder)
        self.log = os.path.join(self.dir, "log")
        self.program = os.path.join(self.program_dir, "bonus-offer.exe")
        shutil.copy(os.environ["BONUS_OFFER"], self.program)
        shutil.copy(os.environ["FAKE_KORVIN"], os.path.join(self.program_dir, "korvin.exe"))
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(FAKE_OPENER)
        os.chmod(opener, 0o755)
        self.wine = WineSession(self.dpi).__enter__()
        self.addCleanup(self.wine.__exit__, None, None, None)
        self.x = self.wine.x
        self.site = site_address()

    def start(self, program=None, korvin_exit=0, wait_for_window=True, korvin_seconds=None):
        env = {"PATH": f"{self.bin}:/usr/bin:/bin", "E2E_LOG": self.log,
               "KORVIN_EXIT": str(korvin_exit)}
        if korvin_seconds is not None:
            env["KORVIN_MS"] = str(int(korvin_seconds * 1000))
        self.process = self.wine.start(program or self.program, env=env, cwd=self.work)
        self.addCleanup(lambda: self.process.poll() is None and self.process.kill())
        if not wait_for_window:
            return
        self.window = self.wine.find_window(CAPTION)
        self.info = self.wine.window_info(CAPTION)
        self.origin = self.info["client_origin"]

    def finish(self, expected_log, exit_code=0):
        """The program ends with `exit_code` and the log becomes exactly `expected_log`. Wine
        runs the opener through winebrowser after the shell call has returned, and that chain
        does not keep the program's standard output as the Linux opener does, so no event tells
        when it has ended (xsession.stop_with_descendants): the log is awaited up to its
        expected length, and an empty one is read after a pause."""
        self.assertEqual(stop(self.process, timeout=20), exit_code)
        if expected_log:
            try:
                wait_for("the log", lambda: len(self.log_lines()) >= len(expected_log), 5)
            except TimeoutError:
                pass
        else:
            time.sleep(0.5)
        self.assertEqual(self.log_lines(), expected_log)

    def client_to_screen(self, x, y):
        return self.origin[0] + x, self.origin[1] + y

    def point_at(self, x, y):
        self.x.run(["xdotool", "mousemove", *map(str, self.client_to_screen(x, y))])

    def click(self, x, y):
        self.x.run(["xdotool", "mousemove", *map(str, self.client_to_screen(x, y)), "click", "1"])

    def outer_rect(self):
        return tuple(self.info["window"])

    def close_box(self):
        left, top, right, _ = self.info["window"]
        # The close box ends the small caption bar, between the frame's edge and the client area.
        border = self.origin[0] - left
        caption = self.origin[1] - top - border
        return right - border - caption // 2, top + border + caption // 2

    def accept_log(self):
        # The companion gets exactly the launcher's command line, shown normally (SW_SHOWNORMAL).
        return [f"korvin start korvin.exe {self.site}", "korvin show 1", "korvin end",
                self.page("/zentaro/velmora.html")]

    def keys(self, *keys):
        # The window takes the keyboard once clicked where nothing reacts to a click.
        self.click(5, 260)
        wait_for("the window to take the keyboard",
                 lambda: self.x.run(["xdotool", "getwindowfocus"]).strip() == self.window, 5)
        self.x.run(["xdotool", "key", "--clearmodifiers", *keys])


class OfferWindowWineTest(OfferWineTestCase):
    """The window at 96 dpi: the choices, what the user cannot do, the layout."""

    # ---- the choices ----

    def test_accept(self):
        self.start(korvin_exit=7)  # a non-zero exit code changes nothing
        self.click(*centre(ACCEPT))
        self.finish(self.accept_log())

    def test_companion_missing(self):
        os.remove(os.path.join(self.program_dir, "korvin.exe"))
        self.start()
        self.click(*centre(ACCEPT))
        self.finish([self.page("/zentaro/velmora.html")])

    def test_companion_planted_in_the_current_directory_is_not_started(self):
        shutil.move(os.path.join(self.program_dir, "korvin.exe"),
                    os.path.join(self.work, "korvin.exe"))
        self.start()
        self.click(*centre(ACCEPT))
        self.finish([self.page("/zentaro/velmora.html")])

    def test_decline(self):
        self.start()
        self.click(*centre(DECLINE))
        self.finish([self.page("/zentaro/declined.html")])

    def test_alt_f4(self):
        self.start()
        self.keys("alt+F4")
        self.finish([])

    def test_close_box(self):
        self.start()
        self.x.run(["xdotool", "mousemove", *map(str, self.close_box()), "click", "1"])
        self.finish([])

    def test_alive_while_the_companion_runs(self):
        self.check_alive_while_the_companion_runs(
            lambda: self.start(korvin_seconds=self.SLOW_COMPANION_SECONDS), self.close_box)

    # ---- what the user cannot do ----

    def test_keys_choose_nothing(self):
        self.start()
        self.keys("Return", "space", "Tab", "Escape", "a", "i", "d")
        self.input_handled()
        self.assertIsNone(self.process.poll())
        self.assertEqual(self.log_lines(), [])
        self.keys("alt+F4")
        self.finish([])

    def test_press_leave_release_does_nothing(self):
        self.start()
        self.x.move_pointer(0, 0)
        self.wait_for_look((ACCEPT[0], ACCEPT[1]), MAROON, "the normal look")
        self.x.run(["xdotool", "mousemove", *map(str, self.client_to_screen(*centre(ACCEPT))),
                    "mousedown", "1"])
        # Pressed look: the top-left frame line in ColorShadow (black).
        self.wait_for_look((ACCEPT[0], ACCEPT[1]), BLACK, "the pressed look")
        self.x.run(["xdotool", "mousemove", *map(str, self.client_to_screen(100, 280)), "mouseup",
                    "1"])
        self.x.move_pointer(0, 0)
        self.wait_for_look((ACCEPT[0], ACCEPT[1]), MAROON, "the normal look again")
        self.input_handled()
        self.assertIsNone(self.process.poll())
        self.assertEqual(self.log_lines(), [])
        self.keys("alt+F4")
        self.finish([])

    # ---- the window ----

    def test_window_layout(self):
        self.start()
        info = self.info
        self.assertEqual(self.x.window_name(self.window), CAPTION)
        self.assertEqual(info["client"], CLIENT_SIZE)
        # A tool window: small caption with the close box only, fixed size.
        style, exstyle = int(info["style"], 16), int(info["exstyle"], 16)
        self.assertEqual(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU)
        self.assertEqual(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0)
        self.assertTrue(exstyle & WS_EX_TOOLWINDOW)
        # Centred by its outer size, remainders dropped; the X window is that outer window.
        left, top, right, bottom = info["window"]
        screen_width, screen_height = info["screen"]
        self.assertEqual((left, top), ((screen_width - (right - left)) // 2,
                                       (screen_height - (bottom - top)) // 2))
        g = self.x.geometry(self.window)
        self.assertEqual((g.client_x, g.client_y, g.width, g.height),
                         (left, top, right - left, bottom - top))

        self.x.move_pointer(0, 0)
        image = self.wait_for_look((ACCEPT[0] + 4, ACCEPT[1] + 4), RED, "the painted window")
        image.save(os.path.join(self.dir, "window.png"))
        px = lambda x, y: self.pixel(image, x, y)  # noqa: E731
        face = px(5, 280)
        shadow, highlight = px(0, 253), px(0, 255)
        self.assertLess(sum(shadow), sum(face))
        self.assertGreater(sum(highlight), sum(face))
        for x in (0, 150, 396):  # the separator runs across the full width
            self.assertEqual(px(x, 253), shadow, f"shadow line at x {x}")
            self.assertEqual(px(x, 254), face, f"window colour at x {x}")
            self.assertEqual(px(x, 255), highlight, f"highlight line at x {x}")
        for x, y in ((5, 260), (170, 276), (174, 288), (280, 276), (392, 276), (200, 292),
                     (396, 294)):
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
        self.x.run(["xdotool", "mousemove", *map(str, self.client_to_screen(*centre(DECLINE)))])
        self.wait_for_look((DECLINE[0], DECLINE[1]), BLACK, "the hover look")
        self.x.move_pointer(0, 0)
        self.wait_for_look((DECLINE[0], DECLINE[1]), MAROON, "the hover look ending")

        self.keys("alt+F4")
        self.finish([])

    # ---- what a screen reader finds ----

    def accessible(self, *press):
        """What the accessible client reads from the window, as (kind, fields) per line; with
        `press`, it then asks for that child's default action."""
        result = subprocess.run(
            self.wine.command(os.environ["ACCESSIBLE_CLIENT"], CAPTION, *press),
            env=self.wine.env, capture_output=True, text=True, encoding="utf-8", timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = []
        for line in result.stdout.splitlines():
            kind, _, rest = line.partition(" ")
            head, _, name = rest.partition(" name=")
            fields = dict(f.split("=", 1) for f in head.split() if "=" in f)
            if name or "name=" in line:
                fields["name"] = name
            lines.append((kind, fields))
        return lines

    def test_accessible_window_banner_and_buttons(self):
        self.start(korvin_seconds=8)  # long enough for the client to look meanwhile
        lines = self.accessible()
        client, *children = lines
        # The window's client area, named by the caption as the system names it.
        self.assertEqual(client, ("client", {"role": str(ROLE_CLIENT), "children": "3",
                                             "name": CAPTION}))
        banner, accept, decline = (fields for _, fields in children)
        self.assertEqual(banner["role"], str(ROLE_GRAPHIC))
        self.assertTrue(banner["name"].startswith("Special extra bonus!"), banner["name"])
        self.assertEqual(int(banner["state"], 16), STATE_READONLY)
        x, y = self.client_to_screen(ACCEPT[0], ACCEPT[1])
        self.assertEqual(accept, {"role": str(ROLE_PUSHBUTTON), "state": "0x0",
                                  "action": "Press", "at": f"{x},{y},97,25",
                                  "name": "I ACCEPT"})
        self.assertEqual((decline["role"], decline["action"], decline["name"]),
                         (str(ROLE_PUSHBUTTON), "Press", "Decline"))

        # I ACCEPT's default action does what a click does; while the companion runs, both
        # buttons are unavailable and Decline's action does nothing.
        self.accessible("press", "I ACCEPT")
        wait_for("the companion's start", lambda: self.log_lines()[:1], 10)
        lines = self.accessible("press", "Decline")
        for _, fields in lines[1:]:
            self.assertTrue(int(fields["state"], 16) & STATE_UNAVAILABLE, fields)
        self.finish(self.accept_log())

    def test_damaged_banner(self):
        self.start(os.environ["BONUS_OFFER_DAMAGED"], wait_for_window=False)
        box = self.wine.find_window("Application Error")
        out = self.x.run(["xdotool", "search", "--onlyvisible", "--name", "SPECIAL EXTRA"],
                         check=False)
        self.assertEqual(out.split(), [], "the box is the program's only window")
        self.x.run(["xdotool", "windowfocus", "--sync", box], check=False)
        self.x.run(["xdotool", "key", "Return"])
        self.finish([], exit_code=1)


class OfferWindowWine192DpiTest(OfferWineTestCase):
    """At 192 dpi the toolkit scales the window font by 2, then the window by the measured
    text height over 13; the banner keeps its natural size."""
    dpi = 192

    def test_window_scaled_by_the_measured_text_height(self):
        self.start()
        info = self.info
        self.assertEqual(info["dpi"], (192,))
        height = info["text_height"][0]
        self.assertGreater(height, 13)
        layout = Layout(height)
        self.assertEqual(info["client"], layout.client)
        left, top, right, bottom = info["window"]
        screen_width, screen_height = info["screen"]
        self.assertEqual((left, top), ((screen_width - (right - left)) // 2,
                                       (screen_height - (bottom - top)) // 2))

        self.x.move_pointer(0, 0)
        accept = layout.accept
        image = self.wait_for_look((accept[0] + 4, accept[1] + 4), RED, "the painted window")
        px = lambda x, y: self.pixel(image, x, y)  # noqa: E731
        l, t, r, b = accept
        for x, y in ((l, t), (r - 1, t), (l, b - 1), (r - 1, b - 1)):
            self.assertEqual(px(x, y), MAROON, f"scaled Accept frame at {x}, {y}")
        # The banner's corner is scaled, the picture is not: natural size from there.
        reference = Image.open(os.environ["BANNER_REFERENCE"]).convert("RGB")
        shift = -layout.banner[0]
        wrong = [(x, y) for y in range(0, 253, 7) for x in range(0, reference.width - shift, 3)
                 if px(x, y) != reference.getpixel((x + shift, y))]
        self.assertEqual(wrong[:5], [], "the banner keeps its natural size")

        self.click(*centre(accept))
        self.finish(self.accept_log())


if __name__ == "__main__":
    unittest.main()
