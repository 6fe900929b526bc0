#!/usr/bin/python3
"""Time from start to a visible window: the offer program against an empty Qt window of the
same size (tests/e2e/helpers/empty_window.cpp), each started in turn in one private Xvfb with
openbox, best and median of N runs.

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


def time_to_window(x, program):
    name = os.path.basename(program)
    start = time.monotonic()
    process = subprocess.Popen([program], env=x.env, stdout=subprocess.DEVNULL)
    try:
        while True:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", name],
                                 env=x.env, capture_output=True, text=True).stdout
            if out.strip():
                return time.monotonic() - start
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
    for program, values in times.items():
        print(f"{os.path.basename(program)}: best {min(values) * 1000:.0f} ms, "
              f"median {statistics.median(values) * 1000:.0f} ms")
    ratio = statistics.median(times[offer]) / statistics.median(times[empty])
    print(f"ratio of the medians: {ratio:.2f}")


if __name__ == "__main__":
    main()
