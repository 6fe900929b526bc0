#!/usr/bin/env bash
# Builds everything and runs every test, as CI does on a fresh Debian machine:
#   - installs the packages the build and the tests need (apt-get, as root or through sudo);
#   - builds the release, asan (AddressSanitizer + UndefinedBehaviorSanitizer) and tsan
#     (ThreadSanitizer, no Qt) presets, and the windows preset (cross-built with mingw-w64);
#   - runs the unit tests in all four builds, the Windows ones under Wine (headless), and the
#     end-to-end tests against the release build (under Xvfb with a window manager) and the
#     Windows build (under Wine in Xvfb);
#   - installs the release build into a temporary prefix, builds the example examples/gif-info
#     against it (CMake package and pkg-config) and makes and checks the Debian packages
#     (scripts/check_package.sh);
#   - builds the benchmarks (in the release build) and the libFuzzer programs (in the asan
#     build), so that neither can rot, and runs each libFuzzer program over its corpus once;
#   - checks that every C++ source is compiled and every Python test program run by a build;
#   - runs the steps that mostly wait (end-to-end tests, the package check, the Wine tests) in
#     the background beside the next build;
#   - prints a summary and exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source scripts/lib/packages.sh

readonly packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev dpkg-dev file pkgconf groff-base
  qt6-base-dev libxcb1-dev libfontconfig-dev libgtest-dev libgmock-dev
  libgif-dev giflib-tools zlib1g-dev libbenchmark-dev python3 python3-pil fonts-dejavu-core
  xvfb xauth xdotool openbox x11-utils x11-xserver-utils imagemagick xclip
  dbus-daemon at-spi2-core python3-pyatspi
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 fonts-wine
  libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3 libxinerama1 libxcomposite1
)

jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Every step's result, in the order the steps end (a file: steps that run in the background,
# below, add theirs from a subshell).
summary=$logs/summary

step() {
  local name=$1
  shift
  echo
  echo "== $name"
  local start=$SECONDS
  if "$@"; then
    echo "PASS  $name ($((SECONDS - start)) s)" >>"$summary"
  else
    echo "FAIL  $name ($((SECONDS - start)) s)" >>"$summary"
    return 1
  fi
}

# Steps that mostly wait (the end-to-end tests on their windows, the package check on apt, the
# Wine programs on their server) run beside the next build: `beside NAME FUNCTION` starts the
# function in the background, its output kept until `await_beside` prints it.
beside_pids=()
beside_logs=()
beside() {
  echo
  echo "== $1: started in the background, its output follows when it ends"
  "$2" >"$logs/$1.log" 2>&1 &
  beside_pids+=($!)
  beside_logs+=("$logs/$1.log")
}
await_beside() {
  local i
  for i in "${!beside_pids[@]}"; do
    wait "${beside_pids[$i]}"
    cat "${beside_logs[$i]}"
  done
  beside_pids=()
  beside_logs=()
}

build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" "$@"
}

if ! install_missing_packages "${packages[@]}"; then
  echo "FAIL  installing packages" >&2
  exit 1
fi

# Builds (whose test discovery runs the test programs) and unit tests never use a display: Qt
# gets its offscreen platform. The end-to-end tests bring their own X server.
export QT_QPA_PLATFORM=offscreen
e2e() { env -u QT_QPA_PLATFORM ctest --preset release -L e2e --no-tests=error; }

# The end-to-end tests need the release build, so it comes first; a build that fails skips
# its tests (they would only repeat the failure).
release_checks() {
  step "end-to-end tests, release" e2e
  step "install, the example against it, Debian packages" scripts/check_package.sh build/release
}
step "build release" build release && {
  step "unit tests, release" ctest --preset release -LE e2e -j "$jobs"
  beside "release checks" release_checks
}
# The benchmarks are only built (their figures come from runs by hand, README). The asan build
# replays the fuzz corpora under CTest (fuzz_regression_*); here each libFuzzer program of that
# build also runs over its corpus once, fuzzing nothing new, so that the fuzzing build keeps
# working (campaigns use the fuzz preset, whose libraries give coverage feedback).
fuzz_corpus() {
  local target pair
  for target in gif_read_fuzz gif_roundtrip_fuzz gif_compose_fuzz; do
    build/asan/fuzz/$target -runs=0 fuzz/corpus 2>&1 | tail -1
    [[ ${PIPESTATUS[0]} -eq 0 ]] || return 1
  done
  # The readers of other pictures, each over its own corpus.
  for pair in bitmap_read_fuzz:corpus-bitmap icon_read_fuzz:corpus-icon \
              cursor_read_fuzz:corpus-cursor clipboard_paste_fuzz:corpus-clipboard; do
    build/asan/fuzz/${pair%%:*} -runs=0 fuzz/${pair#*:} 2>&1 | tail -1
    [[ ${PIPESTATUS[0]} -eq 0 ]] || return 1
  done
}
step "build asan" build asan && {
  step "unit tests, asan" ctest --preset asan -LE e2e -j "$jobs"
  step "libFuzzer programs over their corpus" fuzz_corpus
}
# The Windows build: its test programs run under Wine (scripts/wine.sh), the unit tests headless,
# the end-to-end tests in Xvfb. Its building makes its Wine prefix.
windows_tests() {
  step "unit tests, windows (Wine)" ctest --preset windows -LE e2e -j "$jobs"
  step "end-to-end tests, windows (Wine)" env -u QT_QPA_PLATFORM \
    ctest --preset windows -L e2e --no-tests=error
}
step "build windows" build windows && beside "windows tests" windows_tests
# ThreadSanitizer finds races only where code runs on several threads: the tsan build makes and
# runs the test programs labelled "threads" (tests/CMakeLists.txt).
step "build tsan" build tsan --target thread_tests &&
  step "unit tests, tsan (threads)" ctest --preset tsan -L threads -j "$jobs"
await_beside
step "every source built, every test program run" \
  /usr/bin/python3 scripts/check_lists.py build/release build/asan build/windows
# Wine servers linger a few seconds after their last program; none outlives this script.
for prefix in "$PWD"/build/windows/wine/*/; do
  [[ -d $prefix ]] && scripts/wine.sh stop "$prefix"
done

echo
echo "== summary"
cat "$summary"
if grep -q '^FAIL' "$summary"; then
  echo "FAILED"
  exit 1
fi
echo "ALL PASSED"
