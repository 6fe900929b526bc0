#!/usr/bin/env bash
# Builds the Windows program (preset windows-release) and runs the offer window under Wine, in a
# Wine prefix of its own in the build tree.
# With a display (DISPLAY set) the window opens there, framed by the desktop's window manager.
# Without one, the program runs in a private Xvfb, where Wine draws the window's frame as Windows
# does; the script takes a screenshot, prints where the PNG is, closes the window (as Alt+F4
# would) and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 fonts-wine)
[[ -z ${DISPLAY:-} ]] && packages+=(xvfb xauth x11-utils xdotool imagemagick python3 python3-pil)
install_missing_packages "${packages[@]}"

cmake --preset windows-release >/dev/null
cmake --build --preset windows-release --target bonus-offer -j "$(nproc)"
build=$PWD/build/windows-release
program=$build/app/bonus-offer.exe
export WINE_SCRIPT=$PWD/scripts/wine.sh

if [[ -n ${DISPLAY:-} ]]; then
  prefix=$build/wine/desktop
  scripts/wine.sh init "$prefix" desktop
  exec scripts/wine.sh exec "$prefix" "$program"
fi

export WINE_PREFIX=$build/wine/screen
screenshot=$build/bonus-offer-windows.png
/usr/bin/python3 - "$program" "$screenshot" <<'PY'
import re, sys
sys.path.insert(0, "tests/e2e")
from winesession import WineSession
from xsession import stop

program, screenshot = sys.argv[1:]
caption = "SPECIAL EXTRA BONUS! Our Way of Saying Thank You."
with WineSession() as wine:
    process = wine.start(program)
    window = wine.find_window(caption)
    # Wine draws the frame itself: the X window is the whole window.
    info = wine.x.run(["xwininfo", "-id", window])
    left, top, width, height = (int(re.search(rf"{name}:\s+(-?\d+)", info).group(1)) for name in
                                ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                 "Height"))
    wine.x.move_pointer(0, 0)
    wine.x.run(["sleep", "1"])  # the first paint
    wine.x.screenshot(screenshot).crop((left, top, left + width, top + height)).save(screenshot)
    print(f"screenshot: {screenshot}")
    wine.x.click(window, width // 2, height - 5)  # Wine's windows take the keys once clicked
    wine.x.run(["xdotool", "key", "alt+F4"])
    print(f"bonus-offer.exe ended with exit code {stop(process, timeout=20)}")
PY
