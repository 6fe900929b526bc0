#!/usr/bin/python3
"""End-to-end tests of the bonus-offer program under Xvfb with the openbox window manager.

A fake companion program `korvin.exe` and a fake browser opener `xdg-open` sit on PATH; both
append what they were given to one log, so the log shows what happened and in which order.

Environment (set by CTest):
  BONUS_OFFER          the program under test
  BONUS_OFFER_DAMAGED  the same program built with a banner the GIF reader rejects
  OFFER_DEFINITION     the window definition text, for the site address
  BANNER_REFERENCE     the banner picture as decoded, as PNG
  BACKEND_METRICS      a helper that prints the density and text heights the backend finds
Run one case: offer_e2e.py OfferWindowTest.test_accept
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import (SCREEN_HEIGHT, SCREEN_WIDTH, XSession,  # noqa: E402
                      stop_with_descendants, wait_for)

CAPTION = "SPECIAL EXTRA BONUS! Our Way of Saying Thank You."
WINDOW_CLASS = "bonus-offer"
RED, MAROON, BLACK = (255, 0, 0), (128, 0, 0), (0, 0, 0)
# The window font's height and its measured text height in the window definition (96 dpi).
DESIGN_DPI, DESIGN_FONT_HEIGHT, DESIGN_TEXT_HEIGHT = 96, -11, 13
BANNER_SIZE = (398, 254)


def mul_div(value, numerator, denominator):
    """value * numerator / denominator to the nearest integer, halves away from zero."""
    magnitude = (2 * abs(value) * numerator + denominator) // (2 * denominator)
    return magnitude if value >= 0 else -magnitude


class Layout:
    """Where things are in the client area when the window font measures `text_height`: the
    density rule scales the client size and every child's edges by text_height / 13 and leaves
    the banner picture at its natural size. Rectangles are (left, top, right, bottom), right
    and bottom exclusive."""

    def __init__(self, text_height=DESIGN_TEXT_HEIGHT):
        def scale(*values):
            return tuple(mul_div(v, text_height, DESIGN_TEXT_HEIGHT) for v in values)
        self.text_height = text_height
        self.client = scale(397, 295)
        self.accept = scale(176, 264, 273, 289)
        self.decline = scale(291, 264, 388, 289)
        self.separator = scale(-1, 253, 401, 256)
        self.banner = scale(-1, 0) + (scale(-1)[0] + BANNER_SIZE[0], BANNER_SIZE[1])


DESIGN = Layout()
ACCEPT, DECLINE = DESIGN.accept, DESIGN.decline

FAKE_KORVIN = """#!/bin/sh
echo "korvin start $*" >> "$E2E_LOG"
echo "korvin show ${STARTUP_SHOW_WINDOW:-unset}" >> "$E2E_LOG"
sleep ${KORVIN_SECONDS:-0.5}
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


class ScreenChecks:
    """What the Linux and the Wine cases share: the opener's log, the pages it is asked to
    open, and the window's pixels on the screen. The case says where the client area is
    (`client_to_screen`, `point_at`) and where its files are (`dir`, `log`, `site`)."""

    def log_lines(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def page(self, path):
        return f"open 1 {self.site}{path}"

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

    def input_handled(self):
        """Waits until the program has handled the input sent so far: the pointer moved onto
        Decline after it gives Decline its hover look only once the events before have been
        handled. Returns early when the program ends or logs something meanwhile: the caller's
        checks then say what went wrong."""
        self.point_at(*centre(DECLINE))
        shot = os.path.join(self.dir, "shot.png")

        def probe():
            if self.process.poll() is not None or self.log_lines():
                return True
            return self.pixel(self.x.screenshot(shot), DECLINE[0], DECLINE[1]) == BLACK
        wait_for("the hover look after the input", probe, 5, interval=0.1)
        self.x.move_pointer(0, 0)


    # ---- alive while the companion runs ----

    # How long the slow companion runs: a window uncovered meanwhile must show its pixels again
    # while it still runs (a frozen window repaints only once it has ended). No bound on the
    # clock beyond that: on a busy machine a repaint may take a while.
    SLOW_COMPANION_SECONDS = 5
    # The banner rows compared: the decoded part of the picture.
    BANNER_ROWS = 160

    def banner_shown(self):
        """Whether the client area shows the banner as decoded now (96 dpi: the picture from
        client x -1)."""
        reference = Image.open(os.environ["BANNER_REFERENCE"]).convert("RGB")
        width = DESIGN.client[0]
        shown = self.x.grab(*self.client_to_screen(0, 0), width, self.BANNER_ROWS)
        return shown.tobytes() == reference.crop((1, 0, width + 1, self.BANNER_ROWS)).tobytes()

    def check_alive_while_the_companion_runs(self, start_slow_companion, close_box):
        """Accept with a companion that runs for a while: meanwhile the window, covered and
        uncovered, shows its pixels again while the companion runs, and clicks on both buttons and on the close
        box do nothing; afterwards the companion has run once, the thank-you page has opened
        once, the window has closed and the program exits with 0."""
        start_slow_companion()
        self.x.move_pointer(0, 0)
        wait_for("the banner", self.banner_shown, 10, interval=0.05)
        self.click(*centre(ACCEPT))
        wait_for("the companion's start", lambda: self.log_lines()[:1], 10)

        left, top, right, bottom = self.outer_rect()
        cover = subprocess.Popen(
            ["xmessage", "-geometry", f"{right - left}x{bottom - top}+{left}+{top}",
             "-bg", "blue", "cover"], env=self.x.env, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: cover.poll() is None and cover.kill())
        wait_for("the window covered", lambda: not self.banner_shown(), 5, interval=0.02)
        cover.kill()
        cover.wait()
        wait_for("the window repainted", self.banner_shown, 60, interval=0.01)
        self.assertNotIn("korvin end", self.log_lines(),
                         "the window showed its pixels again only once the companion had ended")

        for x, y in (centre(ACCEPT), centre(DECLINE)):
            self.click(x, y)
        self.x.run(["xdotool", "mousemove", *map(str, close_box()), "click", "1"])
        self.assertNotIn("korvin end", self.log_lines(), "the clicks came while it ran")
        self.finish(self.accept_log())


class OfferTestCase(ScreenChecks, unittest.TestCase):
    """The fakes on PATH, the program in an X session, and what to look at on the screen."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="offer-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        self.log = os.path.join(self.dir, "log")
        self.install("korvin.exe", FAKE_KORVIN)
        self.install("xdg-open", FAKE_OPENER)
        self.site = site_address()

    def open_session(self, **options):
        self.x = XSession(**options).__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)

    def install(self, name, script):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, 0o755)

    def start(self, program=None, korvin_exit=0, extra_env=None):
        env = dict(self.x.env, PATH=f"{self.bin}:/usr/bin:/bin", E2E_LOG=self.log,
                   KORVIN_EXIT=str(korvin_exit), **(extra_env or {}))
        # Standard output is a pipe that the fakes inherit from the program: its end tells when
        # everything the program started has ended (finish).
        self.process = subprocess.Popen([program or os.environ["BONUS_OFFER"]], env=env,
                                        cwd=self.dir, stdout=subprocess.PIPE)
        self.addCleanup(lambda: self.process.poll() is None and self.process.kill())
        if program:
            return None
        self.window = self.x.find_window(WINDOW_CLASS)
        self.geometry = self.x.settled_geometry(self.window)
        # The program centres the framed window once the window manager has framed it, which a
        # busy machine may report late: give it a moment before reading pixels (check_layout
        # fails if it never comes).
        try:
            self.geometry = wait_for("the window centred", self.centred_geometry, 5)
        except TimeoutError:
            pass
        return self.window

    def centred_geometry(self):
        g = self.x.geometry(self.window)
        left, top, width, height = g.outer
        centred = (left, top) == ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2)
        if centred and g.frame_top > 0:
            return g
        self.x.nudge_window_manager()
        return None

    def finish(self, expected_log, exit_code=0):
        """The program ends with `exit_code`, and once everything it started has ended too (the
        opener runs detached and may end after the program), the log is exactly
        `expected_log`."""
        self.assertEqual(stop_with_descendants(self.process), exit_code)
        self.assertEqual(self.log_lines(), expected_log)

    def point_at(self, x, y):
        self.x.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y)])

    def click(self, x, y):
        self.x.click(self.window, x, y)

    def outer_rect(self):
        left, top, width, height = self.geometry.outer
        return left, top, left + width, top + height

    def close_box(self):
        left, top, width, _ = self.geometry.outer
        # openbox puts the close button last on the title bar, about 12 pixels from the right.
        return left + width - 12, top + self.geometry.frame_top // 2

    def client_to_screen(self, x, y):
        return self.geometry.client_x + x, self.geometry.client_y + y

    def check_layout(self, layout):
        """The window as `layout` places it: client size, fixed size hints, centred with its
        frame; the separator, the buttons and their captions, the window colour between them,
        the banner's pixels at natural size."""
        g = self.geometry
        width, height = layout.client
        self.assertEqual((g.width, g.height), layout.client)
        outer_left, outer_top, outer_width, outer_height = g.outer
        self.assertEqual((outer_left, outer_top), ((SCREEN_WIDTH - outer_width) // 2,
                                                   (SCREEN_HEIGHT - outer_height) // 2))
        hints = self.x.run(["xprop", "-id", self.window, "WM_NORMAL_HINTS"])
        self.assertIn(f"minimum size: {width} by {height}", hints)
        self.assertIn(f"maximum size: {width} by {height}", hints)

        self.x.move_pointer(0, 0)
        accept, decline = layout.accept, layout.decline
        image = self.wait_for_look((accept[0] + 4, accept[1] + 4), RED, "the painted window")
        px = lambda x, y: self.pixel(image, x, y)  # noqa: E731
        _, separator_top, _, separator_bottom = layout.separator
        face = px(2, (separator_bottom + height) // 2)
        shadow, highlight = px(0, separator_top), px(0, separator_bottom - 1)
        self.assertLess(sum(shadow), sum(face))
        self.assertGreater(sum(highlight), sum(face))
        for x in (0, width // 2, width - 1):  # the separator runs across the full width
            self.assertEqual(px(x, separator_top), shadow, f"shadow line at x {x}")
            for y in range(separator_top + 1, separator_bottom - 1):
                self.assertEqual(px(x, y), face, f"window colour at {x}, {y}")
            self.assertEqual(px(x, separator_bottom - 1), highlight, f"highlight line at x {x}")
        middle = (accept[1] + accept[3]) // 2
        for x, y in ((5, separator_bottom + 4), (accept[0] - 6, middle),
                     (accept[0] - 2, accept[3] - 1), ((accept[2] + decline[0]) // 2, middle),
                     (decline[2] + 4, middle), (accept[0] + 24, accept[3] + 3)):
            self.assertEqual(px(x, y), face, f"window colour at {x}, {y}")

        for rect, fill in ((accept, RED), (decline, face)):
            l, t, r, b = rect
            mx, my = (l + r) // 2, (t + b) // 2
            for x, y in ((l, t), (r - 1, t), (l, b - 1), (r - 1, b - 1), (mx, t), (l, my),
                         (r - 1, my), (mx, b - 1)):
                self.assertEqual(px(x, y), MAROON, f"frame at {x}, {y}")
            for x, y in ((l + 1, t + 1), (l + 5, t + 3), (r - 3, b - 3), (l + 2, b - 2)):
                self.assertEqual(px(x, y), fill, f"face at {x}, {y}")
            # The caption in the window font: its ink is most of the text height tall.
            inked = [y for y in range(t + 1, b - 1)
                     if any(px(x, y) != fill for x in range(l + 1, r - 1))]
            self.assertTrue(inked, "the caption is drawn")
            ink_height = inked[-1] - inked[0] + 1
            self.assertTrue(0.5 * layout.text_height <= ink_height <= layout.text_height,
                            f"caption {ink_height} px tall for a text height {layout.text_height}")

        # The banner's top-left corner is scaled; the picture is not: the window shows it at its
        # natural size from there, the undecoded end black, window colour beyond it.
        reference = Image.open(os.environ["BANNER_REFERENCE"]).convert("RGB")
        banner_left, banner_top, banner_right, banner_bottom = layout.banner
        rows = range(banner_top, min(banner_bottom, separator_top))
        wrong = [(x, y) for y in rows for x in range(max(banner_left, 0), min(banner_right, width))
                 if px(x, y) != reference.getpixel((x - banner_left, y - banner_top))]
        self.assertEqual(wrong[:5], [], f"{len(wrong)} banner pixels differ")
        beyond = [(banner_right, y) for y in (0, banner_bottom // 2, banner_bottom - 1)
                  if banner_right < width]
        beyond += [(x, banner_bottom) for x in (0, width // 2) if banner_bottom < separator_top]
        for x, y in beyond:
            self.assertEqual(px(x, y), face, f"window colour beyond the banner at {x}, {y}")

    def accept_log(self):
        return [f"korvin start {self.site}", "korvin show 1", "korvin end",
                self.page("/zentaro/velmora.html")]


class OfferWindowTest(OfferTestCase):
    """The window at 96 dpi: the choices, what the user cannot do, the layout."""

    def setUp(self):
        super().setUp()
        self.open_session()

    # ---- the choices ----

    def test_accept(self):
        self.start(korvin_exit=7)  # a non-zero exit code changes nothing
        self.x.click(self.window, *centre(ACCEPT))
        self.finish(self.accept_log())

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
        self.x.run(["xdotool", "mousemove", *map(str, self.close_box()), "click", "1"])
        self.finish([])

    def test_alive_while_the_companion_runs(self):
        self.check_alive_while_the_companion_runs(
            lambda: self.start(extra_env={"KORVIN_SECONDS": str(self.SLOW_COMPANION_SECONDS)}),
            self.close_box)

    # ---- what the user cannot do ----

    def test_keys_choose_nothing(self):
        self.start()
        self.x.key(self.window, "Return", "space", "Tab", "Escape", "a", "i", "d")
        self.input_handled()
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
        self.input_handled()
        self.assertIsNone(self.process.poll())
        self.assertEqual(self.log_lines(), [])
        self.x.key(self.window, "alt+F4")
        self.finish([])

    # ---- the window ----

    def test_window_layout(self):
        self.start()
        self.assertEqual(self.x.window_name(self.window), CAPTION)
        hints = self.x.run(["xprop", "-id", self.window, "_NET_WM_WINDOW_TYPE"])
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", hints)
        self.assertEqual((self.geometry.width, self.geometry.height), (397, 295))
        self.check_layout(DESIGN)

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
        self.finish([], exit_code=1)


class NoDisplayTest(unittest.TestCase):
    """Without a display the program says so in one line and exits with 1."""

    def test_one_line_and_exit_1(self):
        cases = ((None, "DISPLAY is not set"), (":9997", 'no X server answers at ":9997"'),
                 ("nowhere.invalid:0", 'no X server answers at "nowhere.invalid:0"'))
        for display, reason in cases:
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
            if display:
                env["DISPLAY"] = display
            result = subprocess.run([os.environ["BONUS_OFFER"]], env=env, capture_output=True,
                                    text=True, timeout=30)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (1, "", f"bonus-offer: cannot open the display: {reason}\n"))


class DensityTest(OfferTestCase):
    """The window at other densities: the desktop's Xft.dpi resource decides, else the density
    the X server states for its screen. Fonts follow the density; the layout follows the
    window font's measured text height, which the backend itself reports for the expected font
    (BACKEND_METRICS), so the expectation does not depend on this machine's fonts."""

    def open_at(self, expected_dpi, extra_env=None, **session):
        self.open_session(**session)
        font_height = mul_div(DESIGN_FONT_HEIGHT, expected_dpi, DESIGN_DPI)
        out = subprocess.run([os.environ["BACKEND_METRICS"], str(font_height)], env=self.x.env,
                             capture_output=True, text=True, check=True).stdout
        self.assertIn(f"density {expected_dpi}\n", out)
        layout = Layout(int(re.search(rf"^text_height {font_height} (\d+)$", out, re.M)[1]))
        # Whatever the fonts, the window grows about as the density does.
        growth = layout.client[0] / DESIGN.client[0]
        self.assertAlmostEqual(growth, expected_dpi / DESIGN_DPI, delta=0.1 * growth)
        self.start(extra_env=extra_env)
        return layout

    def check_window_and_accept(self, layout):
        self.check_layout(layout)
        self.x.click(self.window, *centre(layout.accept))
        self.finish(self.accept_log())

    def test_xft_96_over_a_192_dpi_screen(self):
        self.check_window_and_accept(self.open_at(96, dpi=192, xft_dpi=96))

    def test_xft_120(self):
        self.check_window_and_accept(self.open_at(120, xft_dpi=120))

    def test_xft_144(self):
        self.check_window_and_accept(self.open_at(144, xft_dpi=144))

    def test_xft_192(self):
        self.check_window_and_accept(self.open_at(192, dpi=192, xft_dpi=192))

    def test_screen_144_without_xft(self):
        self.check_window_and_accept(self.open_at(144, dpi=144))

    def test_qt_scale_settings_neither_scale_the_window_nor_get_lost(self):
        # A desktop's scale settings for Qt programs would stretch our pixels a second time; the
        # program must not apply them, and must hand them on unchanged to what it starts.
        settings = {"QT_SCALE_FACTOR": "2", "QT_SCREEN_SCALE_FACTORS": "2",
                    "QT_ENABLE_HIGHDPI_SCALING": "1"}
        self.install("korvin.exe", FAKE_KORVIN.replace(
            'echo "korvin end"',
            'echo "korvin env $QT_SCALE_FACTOR $QT_SCREEN_SCALE_FACTORS '
            '$QT_ENABLE_HIGHDPI_SCALING" >> "$E2E_LOG"\necho "korvin end"'))
        layout = self.open_at(144, extra_env=settings, xft_dpi=144)
        self.check_layout(layout)
        self.x.click(self.window, *centre(layout.accept))
        expected = self.accept_log()
        expected.insert(2, "korvin env 2 2 1")
        self.finish(expected)


if __name__ == "__main__":
    unittest.main()
