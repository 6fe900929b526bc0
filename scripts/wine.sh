#!/usr/bin/env bash
# Runs the Windows build's programs under Wine, in a private Wine prefix of the build tree (never
# the user's ~/.wine), made on first use:
#
#   scripts/wine.sh run PREFIX PROGRAM [ARGS...]   runs PROGRAM headless, at 96 dpi (Wine's null
#                                                  display driver: windows, timers and the
#                                                  clipboard work without any X server)
#   scripts/wine.sh exec PREFIX PROGRAM [ARGS...]  runs PROGRAM in a prefix made before, on the
#                                                  display of the caller's environment
#   scripts/wine.sh init PREFIX KIND [DPI]         makes the prefix if it is not there yet, with
#                                                  the screen density DPI (96 without); KIND:
#                                                  x11       on the X server of DISPLAY, else
#                                                            headless; Wine draws the windows'
#                                                            frames, as Windows does
#                                                  desktop   on an X server; the desktop's window
#                                                            manager frames the windows
#   scripts/wine.sh density PREFIX DPI             sets the screen density of the prefix's next
#                                                  Wine server (ends a running one when it
#                                                  changes)
#   scripts/wine.sh stop PREFIX                    ends the prefix's Wine server and its services
#
# A prefix is some 700 MB, so the Windows build makes one x11 prefix and every Windows test uses
# it: CTest runs the test programs through `run` (CMAKE_CROSSCOMPILING_EMULATOR), headless and
# side by side, sharing one Wine server; the end-to-end tests take turns (CTest's RUN_SERIAL),
# each with its own Xvfb, a server of its own started on it and the density it needs. A Wine
# server serves one display and one density, which is why they cannot overlap. The program's
# exit code is passed on (Wine cuts it to its low 8 bits).
set -euo pipefail

readonly wineserver=/usr/lib/wine/wineserver
# Wine runs without address space randomisation where the system allows it: Wine 8 places the
# shared user data at a fixed address, and now and then the kernel's randomly placed heap of
# Wine's loader lies there already; the program then ends at once (exit code 1) with nothing but
# "failed to map the shared user data" under WINEDEBUG=err.
wine=(/usr/lib/wine/wine64)
if setarch "$(uname -m)" -R true 2>/dev/null; then
  wine=(setarch "$(uname -m)" -R "${wine[@]}")
fi
readonly wine
readonly server_linger=10

use_prefix() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko download prompts, no desktop menu entries for the prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# wineboot copies every DLL Wine builds into the prefix's system32 (about 640 MB, the same bytes
# as in Wine's own folder); a link to Wine's file serves as well, and keeps build/ small.
readonly builtin_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
link_builtin_dlls() {
  local file
  [[ -d $builtin_dlls ]] || return 0
  for file in "$1"/drive_c/windows/system32/*; do
    if [[ -f $file && ! -L $file ]] && cmp -s "$file" "$builtin_dlls/${file##*/}"; then
      ln -sf "$builtin_dlls/${file##*/}" "$file"
    fi
  done
}

# Makes the prefix once; concurrent callers wait for the first one (flock on a lock file).
init_prefix() {
  local prefix=$1 kind=$2 dpi=${3:-96}
  [[ -f $prefix/.bonus-ready ]] && return 0
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [[ -f $prefix/.bonus-ready ]] && exit 0
    if [[ -d $prefix && ! -f $prefix/system.reg && -n $(ls -A "$prefix") ]]; then
      echo "$prefix is not a Wine prefix: left alone" >&2
      exit 1
    fi
    rm -rf "$prefix"  # a prefix whose making was cut short
    use_prefix "$prefix"
    # wineboot opens no window of its own here; without a display it says so on stderr.
    env -u DISPLAY "${wine[@]}" wineboot --init >/dev/null 2>&1
    # Wine's own faces, "MS Sans Serif" among them; without them every face is Liberation Sans.
    cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
    local reg=("${wine[@]}" reg add)
    # A crash ends the program at once (exit code 5) instead of waiting in a dialog.
    "${reg[@]}" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
    if [[ $kind != desktop ]]; then
      # Wine's own frames; without a window manager they also close at once, not after 2 s.
      "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
      # The X11 driver where DISPLAY names an X server, else the null driver (headless).
      "${reg[@]}" 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d x11,null /f >/dev/null
    fi
    # The desktop's logical density, as Windows' display settings keep it.
    "${reg[@]}" 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    echo "$dpi" >"$prefix/.bonus-dpi"
    # The driver is chosen when the prefix's desktop starts: start afresh.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    link_builtin_dlls "$prefix"
    touch "$prefix/.bonus-ready"
  ) 9>"$prefix.lock"
}

stop_server() {
  use_prefix "$1"
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
}

# Sets the density the prefix's next Wine server starts with. A server that runs at another
# density is ended first (its programs with it): the density is read when a server starts.
set_density() {
  local prefix=$1 dpi=$2
  [[ $(cat "$prefix/.bonus-dpi" 2>/dev/null) == "$dpi" ]] && return 0
  (
    flock 9
    [[ $(cat "$prefix/.bonus-dpi" 2>/dev/null) == "$dpi" ]] && exit 0
    stop_server "$prefix"
    env -u DISPLAY "${wine[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
      /d "$dpi" /f >/dev/null
    stop_server "$prefix"
    echo "$dpi" >"$prefix/.bonus-dpi"
  ) 9>"$prefix.lock"
}

# Wine wants an absolute prefix.
[[ $# -ge 2 ]] && set -- "$1" "$(realpath -m "$2")" "${@:3}"

case ${1:-} in
  run)
    [[ $# -ge 3 ]] || { echo "usage: $0 run PREFIX PROGRAM [ARGS...]" >&2; exit 2; }
    prefix=$2
    shift 2
    init_prefix "$prefix" x11
    set_density "$prefix" 96
    use_prefix "$prefix"
    unset DISPLAY
    # A server that outlives each program by a few seconds keeps the prefix's services running
    # from one test program to the next (0.05 s a start instead of 1 s); it ends by itself. When
    # this call starts it (a running server makes it leave at once, failing), the services are
    # started too, apart from our standard streams: they would hold them open until the server
    # ends, and a test runner reading them would wait that long.
    if "$wineserver" -p"$server_linger" </dev/null >/dev/null 2>&1; then
      "${wine[@]}" wineboot </dev/null >/dev/null 2>&1 || true
    fi
    exec "${wine[@]}" "$@"
    ;;
  exec)
    [[ $# -ge 3 ]] || { echo "usage: $0 exec PREFIX PROGRAM [ARGS...]" >&2; exit 2; }
    [[ -f $2/.bonus-ready ]] || { echo "$2: no Wine prefix made by $0" >&2; exit 1; }
    use_prefix "$2"
    shift 2
    exec "${wine[@]}" "$@"
    ;;
  init)
    [[ ($# -eq 3 || ($# -eq 4 && $4 =~ ^[1-9][0-9]*$)) && $3 =~ ^(x11|desktop)$ ]] ||
      { echo "usage: $0 init PREFIX x11|desktop [DPI]" >&2; exit 2; }
    init_prefix "$2" "$3" "${4:-}"
    ;;
  density)
    [[ $# -eq 3 && $3 =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 density PREFIX DPI" >&2; exit 2; }
    [[ -f $2/.bonus-ready ]] || { echo "$2: no Wine prefix made by $0" >&2; exit 1; }
    set_density "$2" "$3"
    ;;
  stop)
    [[ $# -eq 2 ]] || { echo "usage: $0 stop PREFIX" >&2; exit 2; }
    [[ -d $2 ]] || exit 0
    stop_server "$2"
    ;;
  *)
    echo "usage: $0 run|exec|init|density|stop PREFIX ..." >&2
    exit 2
    ;;
esac
