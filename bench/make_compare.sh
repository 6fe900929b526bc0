#!/bin/sh
# Animated GIFs made from pictures, and animations made smaller: gifkit against the pipelines
# people use, all measured in one run.
#
# Part 1, `gifkit make` (and `make --dither`) against:
#   ffmpeg        palettegen, then paletteuse=dither=none:diff_mode=rectangle, then gifsicle -O3
#   ffmpeg-dither palettegen, then paletteuse (its default dithering, sierra2_4a), then
#                 gifsicle -O3
#   convert       ImageMagick 6: convert -delay 10 PNGs -layers optimize, then gifsicle -O3
# on four clips of 10 frames a second that the script makes itself:
#   ball     a still background with a moving ball and a changing caption (Pillow), 480x360, 80
#   pan      a camera panning over a plasma picture (ImageMagick), 480x360, 60 frames
#   life     ffmpeg's lavfi `life`, two colours, 320x240, 80 frames
#   testsrc2 ffmpeg's lavfi `testsrc2`, 480x360, 60 frames
# For each: bytes, mean error (Euclidean RGB distance per pixel, every decoded frame against its
# source picture, lower is better), blurred error (the same after a Gaussian blur of sigma 1 of
# both pictures: dithering counts as the colour the eye sees) and CPU seconds, user and system
# (ffmpeg's are its two passes; gifsicle's are given apart). CPU time rather than wall-clock
# time: on a shared, busy machine only the work a program does is comparable.
#
# Part 2, `gifkit optimize` against `gifsicle -O3` over the animations of tests/data that both
# read, and the animations the clips' peer pipelines made (before gifsicle): total bytes and
# total CPU seconds (each program run once a file, the whole loop's time taken at once, the best
# of ROUNDS turns).
#
# usage: bench/make_compare.sh GIFKIT [DIR]   (CLIPS="life testsrc2" measures only those clips, CLIPS=none only optimize)
# Needs ffmpeg, gifsicle, ImageMagick 6 (/usr/bin/convert) and Debian's Python with Pillow.
set -e
GIFKIT=$(realpath "$1")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIR=${2:-build/make-compare}
IM=/usr/bin/convert
PY=/usr/bin/python3
mkdir -p "$DIR" && cd "$DIR"

# cpu COMMAND...: runs the command and adds its CPU seconds (user + system) to $T.
T=0
cpu() {
  status=0
  /usr/bin/time -f "%U %S" -o .cpu "$@" || status=$?
  T=$(echo "$T + $(tail -n 1 .cpu | awk '{print $1 + $2}')" | bc)
  return $status
}

# ---- the clips -------------------------------------------------------------------------------
if [ ! -f ball/f-079.png ]; then
  mkdir -p ball
  $PY - <<'PY'
import math
from PIL import Image, ImageDraw, ImageFont
W, H = 480, 360
bg = Image.new("RGB", (W, H))
d = ImageDraw.Draw(bg)
for y in range(H):  # a soft vertical gradient
    d.line([(0, y), (W, y)], fill=(30 + y // 6, 60 + y // 8, 110 + y // 5))
d.rectangle([20, 250, 460, 340], fill=(235, 235, 225), outline=(60, 60, 60), width=3)
for i in range(6):
    d.rectangle([40 + 70 * i, 40, 90 + 70 * i, 90], fill=(200 - 25 * i, 80 + 20 * i, 60))
try:
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 28)
except OSError:
    font = ImageFont.load_default()
for f in range(80):
    img = bg.copy()
    d = ImageDraw.Draw(img)
    x = 60 + (f * 11) % 360
    y = 170 + int(50 * math.sin(f / 5))
    d.ellipse([x - 25, y - 25, x + 25, y + 25], fill=(230, 40, 40), outline=(120, 0, 0), width=2)
    d.text((40, 275), f"Frame {f:02d} of 80  t={f / 10:.1f}s", fill=(20, 20, 20), font=font)
    img.save(f"ball/f-{f:03d}.png")
PY
fi
if [ ! -f pan/f-059.png ]; then
  mkdir -p pan
  [ -f plasma.png ] || $IM -seed 1 -size 1000x800 plasma:fractal -blur 0x1 plasma.png
  $PY - <<'PY'
from PIL import Image
base = Image.open("plasma.png").convert("RGB")
for f in range(60):
    base.crop((8 * f, 6 * f, 8 * f + 480, 6 * f + 360)).save(f"pan/f-{f:03d}.png")
PY
fi
if [ ! -f life/f-079.png ]; then
  mkdir -p life
  ffmpeg -loglevel error -y -f lavfi -i life=s=320x240:seed=1:rate=10 -frames:v 80 \
    -start_number 0 life/f-%03d.png
fi
if [ ! -f testsrc2/f-059.png ]; then
  mkdir -p testsrc2
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=480x360:rate=10 -frames:v 60 \
    -start_number 0 testsrc2/f-%03d.png
fi

# ---- errors ----------------------------------------------------------------------------------
# Prints "mean blurred" for GIF $2 against the pictures of clip $1.
errors() {
  $PY - "$1" "$2" <<'PY'
import array, glob, math, sys
from PIL import Image, ImageChops, ImageFilter, ImageMath, ImageSequence
root = [math.sqrt(s) for s in range(3 * 255 * 255 + 1)]
def distance(a, b):
    r, g, b2 = (c.convert("I") for c in ImageChops.difference(a, b).split())
    squares = ImageMath.eval("r * r + g * g + b * b", r=r, g=g, b=b2)
    values = array.array("i", squares.tobytes())
    return sum(map(root.__getitem__, values)), len(values)
sources = sorted(glob.glob(sys.argv[1] + "/f-*.png"))
with Image.open(sys.argv[2]) as gif:
    frames = [frame.convert("RGB") for frame in ImageSequence.Iterator(gif)]
assert len(frames) == len(sources), (len(frames), len(sources))
plain = blurred = count = 0
blur = ImageFilter.GaussianBlur(1)
for path, decoded in zip(sources, frames):
    source = Image.open(path).convert("RGB")
    t, n = distance(source, decoded)
    plain += t
    count += n
    blurred += distance(source.filter(blur), decoded.filter(blur))[0]
print(f"{plain / count:.2f} {blurred / count:.2f}")
PY
}

row() {  # clip, pipeline, file, seconds, gifsicle seconds
  printf "%-9s %-14s %10d %6s %7s %8.2f %8s\n" "$1" "$2" "$(stat -c %s "$3")" $(errors "$1" "$3") \
    "$4" "$5"
}

echo "clip      pipeline            bytes  error blurred cpu-secs gifsicle"
for clip in ${CLIPS:-ball pan life testsrc2}; do
  [ -d "$clip" ] || continue  # CLIPS=none: only the optimize part
  T=0; cpu "$GIFKIT" make --delay 10 -o "$clip-make.gif" $clip/f-*.png
  row $clip make "$clip-make.gif" "$T" -
  T=0; cpu "$GIFKIT" make --dither --delay 10 -o "$clip-make-dither.gif" $clip/f-*.png
  row $clip make-dither "$clip-make-dither.gif" "$T" -

  for dither in none default; do
    if [ $dither = none ]; then use="paletteuse=dither=none:diff_mode=rectangle"; name=ffmpeg
    else use=paletteuse; name=ffmpeg-dither; fi
    T=0
    cpu ffmpeg -loglevel error -y -framerate 10 -i $clip/f-%03d.png -vf palettegen $clip-pal.png
    cpu ffmpeg -loglevel error -y -framerate 10 -i $clip/f-%03d.png -i $clip-pal.png \
      -lavfi "$use" $clip-$name.gif
    t=$T; T=0; cpu gifsicle -O3 $clip-$name.gif -o $clip-$name-O3.gif
    row $clip $name $clip-$name-O3.gif "$t" "$T"
  done

  T=0; cpu $IM -delay 10 $clip/f-*.png -layers optimize $clip-convert.gif
  t=$T; T=0; cpu gifsicle -O3 $clip-convert.gif -o $clip-convert-O3.gif
  row $clip convert $clip-convert-O3.gif "$t" "$T"
done

# ---- optimize against gifsicle -O3 -----------------------------------------------------------
# Each program runs once a file, all files in one shell loop, and the loop's CPU time is taken
# whole: the user and system time of every process it ran, in microseconds (getrusage of the
# children), not /usr/bin/time's per-process figures, which come in hundredths and so round a
# run of a millisecond or two away. The loops of the two programs take turns, ROUNDS times (3),
# and the best of each is shown. A second line per set runs each program once over all the files
# (both have a batch mode that rewrites files in place).
ROUNDS=${ROUNDS:-3}
# loop_cpu LOOP: runs the sh loop LOOP and prints the CPU seconds it and its processes used.
loop_cpu() {
  $PY -c 'import resource, subprocess, sys
subprocess.run(["sh", "-c", sys.argv[1]], check=True)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{usage.ru_utime + usage.ru_stime:.4f}")' "$1"
}
# best A B: the smaller of two times.
best() { echo "$1 $2" | awk '{print ($1 < $2) ? $1 : $2}'; }
# total_bytes DIR: the bytes of the files in DIR.
total_bytes() { cat "$1"/* | wc -c; }

files=""
for f in $(find "$ROOT/tests/data" -name '*.gif' -not -path '*bombs*' | sort); do
  if "$GIFKIT" info "$f" >/dev/null 2>&1 && gifsicle --info "$f" >/dev/null 2>&1; then
    files="$files $f"
  fi
done
# The animations the clips' peer pipelines made, before gifsicle, as larger inputs.
big="$(ls "$PWD"/*-ffmpeg.gif "$PWD"/*-ffmpeg-dither.gif "$PWD"/*-convert.gif 2>/dev/null || true)"
echo
echo "inputs           files   input bytes  optimize bytes cpu-secs  gifsicle -O3 bytes cpu-secs"
for set in test-data clips; do
  if [ $set = test-data ]; then list=$files; else list=$big; fi
  [ -n "$list" ] || continue
  echo "$list" | tr ' ' '\n' | sed '/^$/d' >inputs.txt
  rm -rf opt gs && mkdir opt gs
  # gifsicle refuses some files its --info reads: they count as left as they were.
  ours_loop="i=0; while read f; do i=\$((i + 1)); '$GIFKIT' optimize -o opt/\$i.gif \"\$f\"; done <inputs.txt"
  theirs_loop="i=0; while read f; do i=\$((i + 1)); gifsicle -O3 \"\$f\" -o gs/\$i.gif 2>/dev/null || cp \"\$f\" gs/\$i.gif; done <inputs.txt"
  t=""; T=""
  round=0
  while [ $round -lt "$ROUNDS" ]; do
    u=$(loop_cpu "$ours_loop"); t=$(best "${t:-$u}" "$u")
    u=$(loop_cpu "$theirs_loop"); T=$(best "${T:-$u}" "$u")
    round=$((round + 1))
  done
  n=$(wc -l <inputs.txt)
  total=$(xargs cat <inputs.txt | wc -c)
  printf "%-16s %6d %13d %15d %8.3f %19d %8.3f\n" $set "$n" "$total" "$(total_bytes opt)" "$t" \
    "$(total_bytes gs)" "$T"
  # The same files in one run of each program, in place over copies (gifkit optimize --batch,
  # gifsicle -O3 --batch): the programs' start counts once, not once a file.
  t=""; T=""
  round=0
  while [ $round -lt "$ROUNDS" ]; do
    rm -rf opt gs && mkdir opt gs
    i=0; while read -r f; do i=$((i + 1)); cp "$f" opt/$i.gif; cp "$f" gs/$i.gif; done <inputs.txt
    u=$(loop_cpu "'$GIFKIT' optimize --batch opt/*.gif"); t=$(best "${t:-$u}" "$u")
    u=$(loop_cpu "gifsicle -O3 --batch gs/*.gif 2>/dev/null || true"); T=$(best "${T:-$u}" "$u")
    round=$((round + 1))
  done
  printf "%-16s %6d %13d %15d %8.3f %19d %8.3f\n" "$set,batch" "$n" "$total" \
    "$(total_bytes opt)" "$t" "$(total_bytes gs)" "$T"
done
