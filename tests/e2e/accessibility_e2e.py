#!/usr/bin/python3
"""End-to-end tests of what a screen reader finds in the offer window on Linux: the program
under Xvfb and openbox with a session bus and the AT-SPI registry, as a desktop with a screen
reader switched on has them, looked at with pyatspi (the Python client of AT-SPI).

Environment (set by CTest): as offer_e2e.py.
Run one case: accessibility_e2e.py AccessibilityTest.test_window_and_buttons
"""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from offer_e2e import CAPTION, OfferTestCase  # noqa: E402
from xsession import wait_for  # noqa: E402

BANNER_DESCRIPTION_START = "Special extra bonus!"


class AccessibilityTest(OfferTestCase):
    """The window, the banner and both buttons as AT-SPI shows them."""

    def setUp(self):
        super().setUp()
        self.open_session()
        self.start_accessibility_bus()

    def start_accessibility_bus(self):
        """A session bus, and on it the AT-SPI bus launcher with a screen reader switched on
        (what a desktop's accessibility setting does); this test process joins them. Each runs
        in a process group of its own, which goes as a whole with the services it started, and
        none holds this test's output open."""
        bus = self.start_service(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                 stdout=subprocess.PIPE)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        self.x.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.start_service(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                            "--a11y=1", "--screen-reader=1"], stdout=subprocess.DEVNULL)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = self.x.env["DISPLAY"]
        # Imported here: the library finds the buses when it is loaded.
        import pyatspi
        self.atspi = pyatspi

    def start_service(self, command, stdout):
        service = subprocess.Popen(command, stdout=stdout, stderr=subprocess.DEVNULL, text=True,
                                   env=self.x.env, start_new_session=True)

        def stop():
            try:
                os.killpg(service.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            service.wait()
        self.addCleanup(stop)
        return service

    def application(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "bonus-offer":
                return app
        return None

    def offer_frame(self):
        """The program's frame named by the caption, once the program has shown it to AT-SPI."""
        def probe():
            app = self.application()
            if app is None:
                return None
            for child in app:
                if child.getRoleName() == "frame" and child.name == CAPTION and child.childCount:
                    return child
            return None
        return wait_for("the offer window in the accessibility tree", probe, 20, interval=0.2)

    def children(self, frame):
        return [(child.getRoleName(), child.name) for child in frame]

    def button(self, frame, name):
        found = [child for child in frame
                 if child.getRoleName() == "push button" and child.name == name]
        self.assertEqual(len(found), 1, f"one push button named {name}")
        return found[0]

    def press(self, button):
        action = button.queryAction()
        self.assertEqual(action.nActions, 1)
        self.assertEqual(action.getName(0).lower(), "press")
        action.doAction(0)

    def test_window_and_buttons(self):
        self.start()
        frame = self.offer_frame()
        roles = self.children(frame)
        self.assertEqual([role for role, _ in roles], ["image", "push button", "push button"])
        self.assertTrue(roles[0][1].startswith(BANNER_DESCRIPTION_START), roles[0][1])
        self.assertEqual([name for _, name in roles[1:]], ["I ACCEPT", "Decline"])
        accept = self.button(frame, "I ACCEPT")
        extents = accept.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        left, top = self.client_to_screen(176, 264)
        self.assertEqual((extents.x, extents.y, extents.width, extents.height),
                         (left, top, 97, 25))
        self.assertTrue(accept.getState().contains(self.atspi.STATE_ENABLED))

        # Pressed through AT-SPI, I ACCEPT does what a click does; Decline, pressed while the
        # companion runs, does nothing.
        self.press(accept)
        wait_for("the companion's start", lambda: self.log_lines()[:1], 10)
        decline = self.button(frame, "Decline")
        self.assertFalse(decline.getState().contains(self.atspi.STATE_ENABLED))
        self.press(decline)
        self.finish(self.accept_log())

    def test_decline_by_its_action(self):
        self.start()
        self.press(self.button(self.offer_frame(), "Decline"))
        self.finish([self.page("/zentaro/declined.html")])


if __name__ == "__main__":
    unittest.main()
