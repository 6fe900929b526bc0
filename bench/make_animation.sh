#!/bin/sh
# Pictures -> animated GIF: `gifkit make` against ImageMagick's `convert -delay 10 *.png out.gif`
# on a 100-frame 640x480 animation made from a photo-like picture. Prints the best of three
# wall-clock times, the output size and the mean colour error over all frames (Euclidean RGB
# distance per pixel, every decoded frame against its source picture; lower is better).
#
# usage: bench/make_animation.sh GIFKIT [DIR]
#   The frames are cut deterministically from a 1600x1200 plasma fractal (seed 1) made by
#   ImageMagick 6 (/usr/bin/convert): a camera panning across it, 8 pixels right and 6 down
#   per frame. Needs Debian's Python with Pillow (/usr/bin/python3).
set -e
GIFKIT=$(realpath "$1")
. "$(dirname "$0")/timing.sh"
DIR=${2:-build/make-animation}
IM=/usr/bin/convert
FRAMES=100
mkdir -p "$DIR/frames" && cd "$DIR"
[ -f base.png ] || $IM -seed 1 -size 1600x1200 plasma:fractal -blur 0x1 base.png
[ -f frames/frame-099.png ] || /usr/bin/python3 - $FRAMES <<'PY'
import sys
from PIL import Image
base = Image.open("base.png").convert("RGB")
for i in range(int(sys.argv[1])):
    base.crop((8 * i, 6 * i, 8 * i + 640, 6 * i + 480)).save(f"frames/frame-{i:03d}.png")
PY

error() {
  /usr/bin/python3 - "$1" <<'PY'
import array, glob, math, sys
from PIL import Image, ImageChops, ImageMath, ImageSequence
root = [math.sqrt(s) for s in range(3 * 255 * 255 + 1)]
sources = sorted(glob.glob("frames/frame-*.png"))
total = count = 0
with Image.open(sys.argv[1]) as gif:
    frames = [frame.convert("RGB") for frame in ImageSequence.Iterator(gif)]
assert len(frames) == len(sources), (len(frames), len(sources))
for path, decoded in zip(sources, frames):
    source = Image.open(path).convert("RGB")
    r, g, b = (channel.convert("I") for channel in ImageChops.difference(source, decoded).split())
    squares = ImageMath.eval("r * r + g * g + b * b", r=r, g=g, b=b)
    values = array.array("i", squares.tobytes())
    total += sum(map(root.__getitem__, values))
    count += len(values)
print(f"{total / count:.2f}")
PY
}

printf "%-9s %8s %10s %6s\n" tool seconds bytes error
t=$(best_of_three "$GIFKIT" make --delay 10 -o gifkit.gif frames/*.png)
printf "%-9s %8.3f %10d %6s\n" gifkit "$t" "$(stat -c %s gifkit.gif)" "$(error gifkit.gif)"
t=$(best_of_three $IM -delay 10 frames/*.png convert.gif)
printf "%-9s %8.3f %10d %6s\n" convert "$t" "$(stat -c %s convert.gif)" "$(error convert.gif)"
