#!/usr/bin/python3
"""Batch decoding on one thread and on two: `gifkit --threads N decode --repeat R FILE` (every
frame's own image decoded R times afresh, the frames spread over N threads), the two counts
run in turn in one run, best of ROUNDS each, and the ratio of the best times.

  bench/batch_decode.py [--gifkit build/release/tools/gifkit] [--rounds 9] [--repeat 20]
                        [--realtime] [FILE]

Without FILE, a 64-frame 480x270 animation is made first with gifkit make (smooth pictures
of many colours with a sprite that moves, as bench/make-inputs.sh's b_anim, every frame
covering the screen; ImageMagick is not needed). The machine is shared: the load average is printed before and after, and the
speed-up is only meaningful when the second core is idle (the best of several rounds is the
run that was disturbed least). The processor time each count used (best of the rounds) shows
what the threads cost beside the work itself. --realtime (root only) runs the timed processes at
real-time priority (SCHED_FIFO 50): on a machine whose cores other work keeps busy, each run then
has both cores for its fraction of a second, as on a quiet machine."""

import argparse
import math
import os
import resource
import subprocess
import sys
import tempfile
import time


WIDTH, HEIGHT = 480, 270


def background():
    """Rows of a smooth background of many colours, the same under every picture."""
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            row += bytes((int(127 + 120 * math.sin(x / 37.0 + y / 53.0)),
                          int(127 + 120 * math.sin(y / 29.0 - x / 71.0)),
                          int(127 + 120 * math.cos((x + y) / 43.0))))
        rows.append(row)
    return rows


def picture(index, under):
    """A binary PPM: the background, a band at the bottom that scrolls and a round sprite that
    moves."""
    rows = [bytearray(row) for row in under]
    sx, sy = (index * 6) % 384, 40 + (index * 5) % 134
    for y in range(230, HEIGHT):
        rows[y][:] = b"".join(bytes(((x * 7 + index * 13) % 256, 128 + (y - 230) * 3,
                                     (x * 3) % 256)) for x in range(WIDTH))
    for y in range(sy, sy + 96):
        for x in range(sx, sx + 96):
            if (x - sx - 48) ** 2 + (y - sy - 48) ** 2 < 46 * 46:
                rows[y][3 * x:3 * x + 3] = bytes(((250 - (x - sx) * 2) & 255,
                                                  (60 + (y - sy) * 2) & 255, 40 + index * 3))
    return f"P6 {WIDTH} {HEIGHT} 255\n".encode() + b"".join(rows)


def make_animation(gifkit, folder):
    paths = []
    under = background()
    for i in range(64):
        path = os.path.join(folder, f"picture-{i:02d}.ppm")
        with open(path, "wb") as f:
            f.write(picture(i, under))
        paths.append(path)
    output = os.path.join(folder, "anim_480x270x64.gif")
    # --dispose writes every picture whole: 64 frames that cover the screen.
    subprocess.run([gifkit, "make", "--delay", "4", "--dispose", "keep", "-o", output] + paths,
                   check=True)
    return output


def realtime():
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(50))


def seconds(command, realtime_priority=False):
    """The wall-clock time of a run and the processor time (user + system) it used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                   preexec_fn=realtime if realtime_priority else None)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gifkit", default="build/release/tools/gifkit")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--repeat", type=int, default=20)
    parser.add_argument("--realtime", action="store_true")
    parser.add_argument("file", nargs="?")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="batch-decode-") as folder:
        path = args.file or make_animation(args.gifkit, folder)
        frames = sum(1 for line in subprocess.run(
            [args.gifkit, "info", path], capture_output=True, check=True, text=True
        ).stdout.splitlines() if line.startswith("frame="))
        print(f"{os.path.basename(path)}: {frames} frames, each decoded {args.repeat} times "
              f"per run; {args.rounds} rounds; {os.cpu_count()} hardware threads")
        print("load average before: %.2f %.2f %.2f" % os.getloadavg())
        best = {1: math.inf, 2: math.inf}
        cpu = {1: math.inf, 2: math.inf}
        for round_ in range(args.rounds):
            # Turn about, so that neither count always runs first.
            for threads in (1, 2) if round_ % 2 == 0 else (2, 1):
                command = [args.gifkit, "--threads", str(threads), "decode", "--repeat",
                           str(args.repeat), path]
                wall, used = seconds(command, args.realtime)
                best[threads] = min(best[threads], wall)
                cpu[threads] = min(cpu[threads], used)
        print("load average after:  %.2f %.2f %.2f" % os.getloadavg())
    for threads, time_ in best.items():
        print(f"{threads} thread{'s' if threads > 1 else ''}: best {time_ * 1000:.1f} ms "
              f"({time_ * 1000 / (frames * args.repeat):.3f} ms a frame); "
              f"processor time {cpu[threads] * 1000:.1f} ms")
    print(f"speed-up on 2 threads: {best[1] / best[2]:.2f}x")


if __name__ == "__main__":
    sys.exit(main())
