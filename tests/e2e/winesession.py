"""The Windows build's programs under Wine in a private X session (xsession.XSession: Xvfb,
without a window manager). Wine draws the windows' frames itself and handles their keys (Alt+F4
among them, which a window manager would take for itself), as Windows does, so the X server sees
each top-level window as one X window of its outer size; what Windows says about a window (its
client area, styles, the density) comes from a small Windows helper, window_info.exe.

Environment (set by CTest):
  WINE_SCRIPT   scripts/wine.sh, which makes the Wine prefix, sets its density and stops it
  WINE_PREFIX   the build's one prefix, shared with the unit tests (made on first use); one
                session at a time, with no other Windows test running beside it
  WINDOW_INFO   the window_info.exe helper
"""

import os
import subprocess

from xsession import XSession, wait_for

class WineSession:
    """A context manager: an X session, and the Wine prefix's server started afresh on it at the
    screen density `dpi`, so that the programs show their windows there."""

    def __init__(self, dpi=96):
        self.prefix = os.environ["WINE_PREFIX"]
        self.dpi = dpi
        self.x = None
        self.env = None

    def wine(self, *args):
        subprocess.run([os.environ["WINE_SCRIPT"], *args], check=True)

    def __enter__(self):
        self.wine("init", self.prefix, "x11")
        # A server left running (the unit tests' headless one lingers a few seconds) serves
        # another display: this session starts its own.
        self.wine("stop", self.prefix)
        self.wine("density", self.prefix, str(self.dpi))
        self.x = XSession(window_manager=False).__enter__()
        self.env = self.x.env
        return self

    def __exit__(self, *exc):
        # The prefix's server and its desktop belong to this X server: both go, and the prefix
        # is left at the unit tests' density.
        subprocess.run([os.environ["WINE_SCRIPT"], "stop", self.prefix], check=False)
        subprocess.run([os.environ["WINE_SCRIPT"], "density", self.prefix, "96"], check=False)
        self.x.__exit__(*exc)
        return False

    def start(self, program, *args, env=None, cwd=None):
        """Starts a Windows program; its exit code reaches the caller cut to 8 bits."""
        return subprocess.Popen(self.command(program, *args), env=dict(self.env, **(env or {})),
                                cwd=cwd)

    def command(self, program, *args):
        """The command that runs a Windows program in this session's prefix."""
        return [os.environ["WINE_SCRIPT"], "exec", self.prefix, program, *args]

    def find_window(self, title, timeout=30.0):
        """The X window of the first visible window with exactly this title."""
        def probe():
            out = self.x.run(["xdotool", "search", "--onlyvisible", "--name",
                              "^" + title.replace(".", "\\.") + "$"], check=False)
            ids = out.split()
            return ids[0] if ids else None
        return wait_for(f"a visible window '{title}'", probe, timeout)

    def window_info(self, title):
        """What Windows says about the window with this title, as a dict of strings and
        tuples of ints."""
        result = subprocess.run(self.command(os.environ["WINDOW_INFO"], title), env=self.env,
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise RuntimeError(f"no window '{title}' (window_info exit {result.returncode})")
        info = {}
        for line in result.stdout.splitlines():
            key, _, value = line.strip().partition("=")
            info[key] = (value if value.startswith("0x")
                         else tuple(int(v) for v in value.split(",")))
        return info
