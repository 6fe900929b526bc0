#!/usr/bin/python3
"""Time from start to a visible window: the offer program against an empty Qt window of the
same size (tests/e2e/helpers/empty_window.cpp), started in turn in one private Xvfb with
openbox, N runs each: the wall-clock time and the processor time the program had used by then
(user + system, which a busy machine disturbs far less), medians and their ratios.

  bench/window_startup.py build/release/app/bonus-offer \\
      build/release/tests/e2e/e2e_empty_window [RUNS]

A window counts as visible once the X server reports it viewable (xdotool's --onlyvisible),
polled every few milliseconds. Needs what the end-to-end tests need (tests/e2e/xsession.py)."""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "e2e"))
from xsession import XSession  # noqa: E402


TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """The processor time a process has used: user + system, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def time_to_window(x, program):
    """(wall-clock seconds, processor seconds) from start to the program's visible window."""
    name = os.path.basename(program)
    start = time.monotonic()
    process = subprocess.Popen([program], env=x.env, stdout=subprocess.DEVNULL)
    try:
        while True:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", name],
                                 env=x.env, capture_output=True, text=True).stdout
            if out.strip():
                return time.monotonic() - start, cpu_seconds(process.pid)
            if process.poll() is not None or time.monotonic() - start > 30:
                raise RuntimeError(f"{program} showed no window")
            time.sleep(0.002)
    finally:
        process.kill()
        process.wait()


def main():
    offer, empty = sys.argv[1:3]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    times = {offer: [], empty: []}
    with XSession() as x:
        for program in (offer, empty):  # a first run of each warms the caches
            time_to_window(x, program)
        for _ in range(runs):
            for program in (offer, empty):
                times[program].append(time_to_window(x, program))
    medians = {}
    for program, values in times.items():
        medians[program] = [statistics.median(v[i] for v in values) for i in (0, 1)]
        print(f"{os.path.basename(program)}: median {medians[program][0] * 1000:.0f} ms, "
              f"processor {medians[program][1] * 1000:.0f} ms")
    print(f"ratios: wall-clock {medians[offer][0] / medians[empty][0]:.2f}, "
          f"processor {medians[offer][1] / medians[empty][1]:.2f}")


if __name__ == "__main__":
    main()
