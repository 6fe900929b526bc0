"""A private X session for driving the offer program: Xvfb, the openbox window manager and
the small X tools (xdotool, xwininfo, xprop, ImageMagick's import) around them.

Used by the end-to-end tests and by scripts/run.sh when there is no display. Needs Debian's
Python (/usr/bin/python3) for Pillow.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from PIL import Image

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024


def wait_for(what, probe, timeout=10.0, interval=0.05):
    """Polls probe() until it returns something truthy; fails with `what` after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


class Geometry:
    """Where a top-level window sits: its client area and the frame the window manager added."""

    def __init__(self, client_x, client_y, width, height, frame):
        self.client_x, self.client_y = client_x, client_y
        self.width, self.height = width, height
        self.frame_left, self.frame_right, self.frame_top, self.frame_bottom = frame

    @property
    def outer(self):
        """The whole window with its frame, as (left, top, width, height) on the screen."""
        return (self.client_x - self.frame_left, self.client_y - self.frame_top,
                self.width + self.frame_left + self.frame_right,
                self.height + self.frame_top + self.frame_bottom)


class XSession:
    """Xvfb on a free display with openbox running on it (unless window_manager is False); a
    context manager.

    `dpi` is the density the X server states for its screen (Xvfb -dpi); `xft_dpi`, when given,
    is loaded as the desktop's `Xft.dpi` resource through xrdb before the window manager starts,
    as a desktop's scaling setting would be. The environment for programs started in the session
    is `env`: DISPLAY and a fresh XDG_RUNTIME_DIR.
    """

    def __init__(self, dpi=96, xft_dpi=None, window_manager=True,
                 screen=(SCREEN_WIDTH, SCREEN_HEIGHT)):
        self.dpi, self.xft_dpi = dpi, xft_dpi
        self.screen = screen
        self._window_manager = window_manager
        self._nudges = 0
        self._processes = []
        self._runtime_dir = None
        self._xlib = None
        self.env = None

    def __enter__(self):
        self._runtime_dir = tempfile.mkdtemp(prefix="xsession-")
        os.chmod(self._runtime_dir, 0o700)
        read_fd, write_fd = os.pipe()
        # -displayfd lets the server pick a free display and tell us which; -noreset keeps it
        # from resetting when the first client leaves, which openbox can otherwise trip over.
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.screen[0]}x{self.screen[1]}x24", "-dpi", str(self.dpi), "-noreset",
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._processes.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        if not display:
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{display}", XDG_RUNTIME_DIR=self._runtime_dir)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env["QT_QPA_PLATFORM"] = "xcb"
        try:
            if self.xft_dpi is not None:
                self.run(["xrdb", "-merge"], input=f"Xft.dpi: {self.xft_dpi}\n")
            # The first key xdotool sends comes from the server's XTEST keyboard, which swaps
            # that device's keymap in and tells every client the keymap changed; openbox then
            # reloads its key bindings and can miss the key in flight (a lost Alt+F4). One
            # harmless key before openbox starts gets that over with.
            self.run(["xdotool", "key", "shift"])
            if self._window_manager:
                self._processes.append(subprocess.Popen(
                    ["openbox", "--sm-disable"], env=self.env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                wait_for("the window manager", self._window_manager_running)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self._xlib is not None:
            self._xlib.close()
            self._xlib = None
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._processes.clear()
        if self._runtime_dir:
            shutil.rmtree(self._runtime_dir, ignore_errors=True)
        return False

    def _window_manager_running(self):
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return "window id" in out

    def command(self, program, *args):
        """The command that runs a program of this build in the session (as it is: a Linux
        program; WineSession's runs a Windows one)."""
        return [program, *args]

    def run(self, args, check=True, input=None):
        """Runs an X tool in the session and returns its standard output."""
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, input=input)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def nudge_window_manager(self):
        """Sends openbox an event. Now and then openbox has read a client's request (a map, a
        move) off the connection but leaves it queued until its next event arrives, which
        may never come: the window then never appears or never moves. A property change on
        the root window is such an event, and harmless."""
        self._nudges += 1
        self.run(["xprop", "-root", "-f", "_XSESSION_NUDGE", "32c", "-set", "_XSESSION_NUDGE",
                  str(self._nudges)])

    def find_window(self, class_name, timeout=15.0):
        """The id of the first visible window of the class (Qt's hidden helper windows share
        the program's name but are never mapped)."""
        def probe():
            out = self.run(["xdotool", "search", "--onlyvisible", "--class", class_name],
                           check=False)
            ids = out.split()
            if not ids:
                self.nudge_window_manager()
            return ids[0] if ids else None
        return wait_for(f"a visible {class_name} window", probe, timeout)

    def visible_windows(self, class_name):
        out = self.run(["xdotool", "search", "--onlyvisible", "--class", class_name], check=False)
        return out.split()

    def window_name(self, window):
        return self.run(["xdotool", "getwindowname", window]).strip()

    def geometry(self, window):
        """Client origin from xwininfo (xdotool's geometry is off by the frame under openbox)
        and the frame from _NET_FRAME_EXTENTS."""
        info = self.run(["xwininfo", "-id", window])

        def field(name):
            return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        frame = (0, 0, 0, 0)
        extents = self.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], check=False)
        found = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
        if found:
            frame = tuple(int(v) for v in found.groups())
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"), frame)

    def settled_geometry(self, window, timeout=5.0):
        """The geometry once the window manager has framed the window and the program has
        placed it: two equal readings in a row, with the frame known."""
        previous = None

        def probe():
            nonlocal previous
            current = self.geometry(window)
            key = (current.client_x, current.client_y, current.width, current.height,
                   current.frame_top)
            stable = previous == key and current.frame_top > 0
            previous = key
            if not stable:
                self.nudge_window_manager()
            return current if stable else None
        return wait_for("the window to settle", probe, timeout, interval=0.2)

    def click(self, window, x, y, button=1):
        """Clicks at client coordinates of the window."""
        self.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", str(button)])

    def move_pointer(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y)])

    def wait_focused(self, window, timeout=10.0):
        """Waits until the window has the keyboard: the window manager calls it the active
        window and the X server's input focus is on it. A key sent before that may reach the
        window manager's previous state and be lost."""
        def probe():
            active = self.run(["xdotool", "getactivewindow"], check=False).strip()
            focus = self.run(["xdotool", "getwindowfocus"], check=False).strip()
            ready = active in ("", window) and focus == window
            if not ready:
                self.nudge_window_manager()
            return ready
        wait_for(f"the keyboard focus on window {window}", probe, timeout)

    def key(self, window, *keys):
        """Activates the window, waits until it has the keyboard, then sends the keys once."""
        self.run(["xdotool", "windowactivate", "--sync", window])
        self.wait_focused(window)
        self.run(["xdotool", "key", "--clearmodifiers", *keys])

    def screenshot(self, path):
        """The whole screen as PNG; returns it as a Pillow image in RGB."""
        self.run(["import", "-window", "root", path])
        return Image.open(path).convert("RGB")

    def grab(self, left, top, width, height):
        """A rectangle of the screen as a Pillow image in RGB, read straight from the X server
        (a few milliseconds, where a screenshot through a program takes a good part of a
        second on a busy machine): for checks of how soon something shows."""
        if self._xlib is None:
            self._xlib = _Xlib(self.env["DISPLAY"])
        return self._xlib.grab(left, top, width, height)


class _XImage(ctypes.Structure):
    """The head of Xlib's XImage, up to the fields read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _Xlib:
    """One Xlib connection to a display, for reading the screen's pixels (XGetImage)."""
    ALL_PLANES, Z_PIXMAP = 0xFFFFFFFF, 2

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XGetImage.restype = ctypes.POINTER(_XImage)
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")

    def grab(self, left, top, width, height):
        image = self.lib.XGetImage(self.display, self.lib.XDefaultRootWindow(self.display),
                                   left, top, width, height, self.ALL_PLANES, self.Z_PIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            head = image.contents
            if head.bits_per_pixel != 32:
                raise RuntimeError(f"{head.bits_per_pixel} bits per pixel")
            data = ctypes.string_at(head.data, head.bytes_per_line * height)
            return Image.frombuffer("RGB", (width, height), data, "raw", "BGRX",
                                    head.bytes_per_line, 1)
        finally:
            self.lib.XDestroyImage(image)

    def close(self):
        self.lib.XCloseDisplay(self.display)


def stop(process, timeout=10.0):
    """Waits for a program to end; kills it if it does not, and reports that as a failure."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGKILL)
        process.wait()
        raise


def stop_with_descendants(process, timeout=10.0):
    """Waits for a program started with stdout=PIPE to end, and for every program it started
    to end too: they inherit that pipe, whose reading end sees the end of the file once the last
    of them has closed it. What they did (a line in a log, say) is then done, so a check that
    nothing happened needs no guess at how long a detached program might take. Returns the
    program's exit code; kills it if it does not end in time, and reports either wait that
    runs out as a failure."""
    try:
        process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            process.wait()
            raise
        raise TimeoutError("a program started by the program under test still runs") from None
    return process.returncode
