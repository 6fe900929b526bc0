#!/bin/sh
# Instructions per pixel for decoding and composing each benchmark input, counted exactly with
# valgrind --tool=callgrind, beside Wuffs 0.4's counts measured the same way.
#
#   decode   every frame's bitmap made from its compressed data; Ir / frame pixels
#   compose  the view's first pass: the file read into the view's picture and every frame
#            composed and painted into a 32-bit canvas, decoding included; Ir / canvas pixels
#            (screen width x height x frames)
#
# Each case runs once untimed (so buffers a player keeps are reused), then REPEATS times inside the
# one function callgrind counts. usage: bench/callgrind.sh [REPEATS]  (default 3)
set -eu
repeats="${1:-3}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
inputs="$root/build/bench-inputs"

command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }
[ -f "$build/build.ninja" ] || cmake --preset bench -S "$root" >/dev/null
cmake --build "$build" -j2 --target instruction_probe >/dev/null
probe="$build/bench/instruction_probe"

if [ ! -f "$inputs/b2_sticker_480x270x64.gif" ]; then
  mkdir -p "$inputs"
  sh "$root/bench/make-inputs.sh" "$inputs"
fi
cp "$root/app/banner.gif" "$inputs/banner.gif"

# Instructions per pixel of one case: MODE FILE
count() {
  out="$(mktemp)"
  pixels="$(valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    '--toggle-collect=*MeasuredRuns*' "$probe" "$1" "$2" "$repeats" 2>/dev/null)"
  ir="$(sed -n 's/^summary: //p' "$out")"
  rm -f "$out"
  awk -v ir="$ir" -v px="$pixels" -v n="$repeats" 'BEGIN { printf "%.1f", ir / (px * n) }'
}

# input, file, Wuffs decode Ir/px, Wuffs compose Ir/px
printf '| input | decode Ir/px: ours | Wuffs | compose Ir/px: ours | Wuffs |\n'
printf '|---|---|---|---|---|\n'
while read -r name file wuffs_decode wuffs_compose; do
  printf '| %s | %s | %s | %s | %s |\n' "$name" "$(count decode "$inputs/$file")" "$wuffs_decode" \
    "$(count compose "$inputs/$file")" "$wuffs_compose"
done <<EOF
a_photo a_photo_1920x1080.gif 24.5 34.4
e_dithered e_photo_dither_1920x1080.gif 32.0 41.9
d_interlaced d_interlaced_1920x1080.gif 25.3 35.6
c_2-colour c_lineart_2000x2000.gif 6.7 16.5
b_64_frames b_anim_480x270x64.gif 15.7 15.6
b2_64_sprites b2_sticker_480x270x64.gif 36.2 3.3
banner banner.gif 10.7 18.4
EOF
