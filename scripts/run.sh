#!/usr/bin/env bash
# Builds the release programs (the offer window bonus-offer and the command-line tool gifkit)
# and runs the offer window.
#   scripts/run.sh [--dpi N]
# With a display (DISPLAY set) the window opens there. Without one, or with --dpi, the program
# runs in a private Xvfb with the openbox window manager, at N dots per inch (48 to 480, 96
# without --dpi; loaded as the desktop's Xft.dpi setting) on a screen large enough for the
# window; the script takes a screenshot, prints where the PNG is, closes the window (as Alt+F4
# would) and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

# The densities the program honours (README, "Screen density").
readonly min_dpi=48 max_dpi=480
dpi=
if [[ $# -gt 0 ]]; then
  if [[ $# -ne 2 || $1 != --dpi || ! $2 =~ ^[1-9][0-9]*$ ]] ||
    ((${#2} > 3 || $2 < min_dpi || $2 > max_dpi)); then
    echo "usage: scripts/run.sh [--dpi N]   (N from $min_dpi to $max_dpi)" >&2
    exit 2
  fi
  dpi=$2
fi
private_display=
[[ -z ${DISPLAY:-} || -n $dpi ]] && private_display=1

packages=(cmake ninja-build g++ qt6-base-dev libxcb1-dev libgtest-dev libgmock-dev libgif-dev zlib1g-dev fonts-dejavu-core)
[[ -n $private_display ]] &&
  packages+=(xvfb xauth openbox x11-utils x11-xserver-utils xdotool imagemagick python3 python3-pil)
install_missing_packages "${packages[@]}"

cmake --preset release >/dev/null
cmake --build --preset release --target bonus-offer gifkit -j "$(nproc)"
program=$PWD/build/release/app/bonus-offer
echo "gifkit: $PWD/build/release/tools/gifkit (gifkit --help lists its commands)"

if [[ -z $private_display ]]; then
  exec "$program"
fi

screenshot=$PWD/build/release/bonus-offer${dpi:+-${dpi}dpi}.png
/usr/bin/python3 - "$program" "$screenshot" "$dpi" <<'PY'
import subprocess, sys
sys.path.insert(0, "tests/e2e")
from xsession import XSession, stop

program, screenshot, dpi = sys.argv[1:]
# The window (about 420 x 330 with its frame at 96 dpi) grows with the density: the private
# screen grows with it, so that the whole window is on it.
density = int(dpi or 96)
screen = (max(1280, 480 * density // 96), max(1024, 384 * density // 96))
session = XSession(dpi=density, xft_dpi=density, screen=screen) if dpi else XSession()
with session as x:
    process = subprocess.Popen([program], env=x.env)
    window = x.find_window("bonus-offer")
    left, top, width, height = x.settled_geometry(window).outer
    x.move_pointer(0, 0)
    x.screenshot(screenshot).crop((left, top, left + width, top + height)).save(screenshot)
    print(f"screenshot: {screenshot}")
    x.key(window, "alt+F4")
    print(f"bonus-offer ended with exit code {stop(process)}")
PY
