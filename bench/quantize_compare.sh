#!/bin/sh
# Compares the colour reduction with ImageMagick 6 on a few photo-like pictures: ImageMagick's
# time and mean error (per-pixel Euclidean RGB distance) without and with dithering, the time of
# `convert photo.png photo.gif`, then our benchmark's Reduce and ReduceAndEncode cases, which read
# the PPM files made here.
# usage: bench/quantize_compare.sh [path/to/encode_bench]   (inputs: $BONUS_BENCH_INPUTS)
set -e
BENCH=$(realpath "${1:-build/bench/bench/encode_bench}")
DIR=${BONUS_BENCH_INPUTS:-build/bench-inputs}
IM=/usr/bin/convert
mkdir -p "$DIR"
DIR=$(realpath "$DIR")
cd "$DIR"
[ -f photo_1920x1080.png ] || $IM -seed 1 -size 1920x1080 plasma:fractal photo_1920x1080.png
for name in rose logo wizard; do [ -f $name.png ] || $IM $name: $name.png; done
for name in photo_1920x1080 rose logo wizard; do [ -f $name.ppm ] || $IM $name.png -depth 8 $name.ppm; done

seconds() { /usr/bin/python3 -c 'import sys,subprocess,time; t=time.perf_counter(); subprocess.run(sys.argv[1:],check=True); print("%.3f" % (time.perf_counter()-t))' "$@"; }
mean_error() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert("RGB").tobytes()
b = Image.open(sys.argv[2]).convert("RGB").tobytes()
total = 0.0
for i in range(0, len(a), 3):
    total += ((a[i] - b[i]) ** 2 + (a[i + 1] - b[i + 1]) ** 2 + (a[i + 2] - b[i + 2]) ** 2) ** 0.5
print("%.3f" % (total / (len(a) // 3)))
PY
}

echo "ImageMagick 6 -colors 256: picture, plain seconds, plain mean error, dithered seconds, dithered mean error"
for name in photo_1920x1080 rose logo wizard; do
  plain=$(seconds $IM $name.png +dither -colors 256 im_plain_$name.png)
  dithered=$(seconds $IM $name.png -dither FloydSteinberg -colors 256 im_dither_$name.png)
  echo "$name $plain $(mean_error $name.png im_plain_$name.png) $dithered $(mean_error $name.png im_dither_$name.png)"
done
echo "convert photo_1920x1080.png photo.gif: $(seconds $IM photo_1920x1080.png im_photo.gif) s"
rm -f im_plain_*.png im_dither_*.png im_photo.gif

BONUS_BENCH_INPUTS="$DIR" "$BENCH" --benchmark_filter='Reduce'
