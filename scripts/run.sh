#!/usr/bin/env bash
# Builds the release programs (the offer window bonus-offer and the command-line tool giftool)
# and runs the offer window.
# With a display (DISPLAY set) the window opens there. Without one, the program runs in a
# private Xvfb with the openbox window manager; the script takes a screenshot, prints where the
# PNG is, closes the window (as Alt+F4 would) and ends.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ qt6-base-dev libgtest-dev libgmock-dev libgif-dev zlib1g-dev fonts-dejavu-core)
[[ -z ${DISPLAY:-} ]] &&
  packages+=(xvfb xauth openbox x11-utils xdotool imagemagick python3 python3-pil)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

cmake --preset release >/dev/null
cmake --build --preset release --target bonus-offer giftool -j "$(nproc)"
program=$PWD/build/release/app/bonus-offer
echo "giftool: $PWD/build/release/tools/giftool (giftool --help lists its commands)"

if [[ -n ${DISPLAY:-} ]]; then
  exec "$program"
fi

screenshot=$PWD/build/release/bonus-offer.png
/usr/bin/python3 - "$program" "$screenshot" <<'PY'
import subprocess, sys
sys.path.insert(0, "tests/e2e")
from xsession import XSession, stop

program, screenshot = sys.argv[1:]
with XSession() as x:
    process = subprocess.Popen([program], env=x.env)
    window = x.find_window("bonus-offer")
    left, top, width, height = x.settled_geometry(window).outer
    x.move_pointer(0, 0)
    x.screenshot(screenshot).crop((left, top, left + width, top + height)).save(screenshot)
    print(f"screenshot: {screenshot}")
    x.key(window, "alt+F4")
    print(f"bonus-offer ended with exit code {stop(process)}")
PY
