#!/bin/sh
# Photo PNG -> GIF: `gifkit encode` against ImageMagick's `convert in.png out.gif` (which maps to
# 256 colours with its default dithering). Prints the best of three wall-clock times, the output
# size and the mean colour error (Euclidean RGB distance per pixel, decoded GIF against the PNG).
#
# usage: bench/encode_photo.sh GIFKIT [DIR]
#   The inputs are 1920x1080 photo-like pictures made with ImageMagick 6 (/usr/bin/convert):
#   a plasma fractal (smooth, photo-like gradients) and ImageMagick's built-in "rose:" and
#   "wizard:" pictures scaled up. Needs Debian's Python with Pillow (/usr/bin/python3).
set -e
GIFKIT=$(realpath "$1")
. "$(dirname "$0")/timing.sh"
DIR=${2:-build/encode-photo}
IM=/usr/bin/convert
mkdir -p "$DIR" && cd "$DIR"
[ -f plasma.png ] || $IM -seed 1 -size 1920x1080 plasma:fractal -blur 0x1 plasma.png
[ -f rose.png ] || $IM rose: -resize 1920x1080! rose.png
[ -f wizard.png ] || $IM wizard: -resize 1920x1080! -background white -flatten wizard.png

error() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import math, sys
from PIL import Image
a = Image.open(sys.argv[1]).convert("RGB").getdata()
b = Image.open(sys.argv[2]).convert("RGB").getdata()
total = sum(math.sqrt((p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2 + (p[2] - q[2]) ** 2)
            for p, q in zip(a, b))
print(f"{total / len(a):.2f}")
PY
}

printf "%-8s %-11s %8s %10s %6s\n" input tool seconds bytes error
for name in plasma rose wizard; do
  t=$(best_of_three "$GIFKIT" encode $name.png $name.gifkit.gif)
  printf "%-8s %-11s %8.3f %10d %6s\n" $name gifkit "$t" "$(stat -c %s $name.gifkit.gif)" \
    "$(error $name.png $name.gifkit.gif)"
  t=$(best_of_three $IM $name.png $name.convert.gif)
  printf "%-8s %-11s %8.3f %10d %6s\n" $name convert "$t" "$(stat -c %s $name.convert.gif)" \
    "$(error $name.png $name.convert.gif)"
done
