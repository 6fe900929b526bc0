"""The Windows build's programs under Wine in a private X session (xsession.XSession: Xvfb,
without a window manager). Wine draws the windows' frames itself and handles their keys (Alt+F4
among them, which a window manager would take for itself), as Windows does, so the X server sees
each top-level window as one X window of its outer size; what Windows says about a window (its
client area, styles, the density) comes from a small Windows helper, window_info.exe.

Environment (set by CTest):
  WINE_SCRIPT   scripts/wine.sh, which makes and stops the Wine prefixes
  WINE_PREFIX   the prefix for these tests (made on first use)
  WINDOW_INFO   the window_info.exe helper
"""

import os
import subprocess

from xsession import XSession, wait_for

class WineSession:
    """A context manager: an X session, and a Wine prefix whose programs show their windows on
    it. `dpi` picks a prefix of that screen density (the prefix's name gets a suffix)."""

    def __init__(self, dpi=96):
        self.prefix = os.environ["WINE_PREFIX"] + ("" if dpi == 96 else f"-{dpi}dpi")
        self.dpi = dpi
        self.x = None
        self.env = None

    def __enter__(self):
        subprocess.run([os.environ["WINE_SCRIPT"], "init", self.prefix, "x11", str(self.dpi)],
                       check=True)
        self.x = XSession(window_manager=False).__enter__()
        self.env = self.x.env
        return self

    def __exit__(self, *exc):
        # The prefix's server and its desktop belong to this X server: both go.
        subprocess.run([os.environ["WINE_SCRIPT"], "stop", self.prefix], check=False)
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
