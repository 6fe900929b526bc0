#!/usr/bin/env bash
# Checks what users of the project get from a build tree (default build/release), as they would
# use it:
#   1. `cmake --install` into a temporary prefix: every installed header compiles on its own
#      against that prefix alone, and nothing private is installed;
#   2. the example examples/gif-info, copied out of the source tree, built against the prefix
#      with find_package(BonusGIF) and, separately, with a compile line from pkg-config; both
#      programs print the same figures as the example built in the tree, and the same frames
#      as the installed gifkit's info; the GIF libraries and the example linked from them hold
#      no widget (control, form, button, timer);
#   3. the Debian packages (CPack): named with the project's version, their dependencies
#      declared, the manual page installed, every dependency resolvable by apt (a simulation:
#      the machine is left as it was), and the unpacked gifkit runs, linked with no Qt library
#      and reading a PNG picture through its Qt module; as root, the installed gifkit also plays
#      and pastes pictures (its end-to-end cases, where Xvfb is installed).
# Prints what failed and exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build/release}")
version=$(<"$build/VERSION")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sample=$root/tests/data/peterdn-gif-test-suite/gifs/animated_transparent_loop.gif

fail() {
  echo "check_package: $*" >&2
  exit 1
}

echo "-- installing into a temporary prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for header in gif/lzw_decoder.h gif/lzw_encoder.h gif/dib_rows.h gif/gif_writer.h; do
  [[ ! -e $prefix/include/bonus/$header ]] || fail "private header $header is installed"
done
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[[ $(pkg-config --modversion bonus-gif) == "$version" ]] || fail "bonus-gif.pc is not $version"

echo "-- every installed header compiles alone"
read -ra view_flags <<<"$(pkg-config --cflags bonus-gif-view)"
while read -r header; do
  echo "#include \"${header#"$prefix/include/bonus/"}\"" |
    g++ -x c++ -fsyntax-only -Wall -Wextra "${view_flags[@]}" - ||
    fail "$header does not compile on its own against the installed tree"
done < <(find "$prefix/include" -name '*.h' | sort)

echo "-- the example against the installed tree, with CMake"
cp -r "$root/examples/gif-info" "$scratch/example"
cmake -S "$scratch/example" -B "$scratch/example-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$scratch/example-build" >/dev/null

echo "-- the package's version and components"
# Each case: what is asked of find_package, and whether it must be found.
consumer=$scratch/consumer
mkdir -p "$consumer"
echo '#include "view/gifview.h"
static_assert(sizeof(TGIFAnimator) > 0);' >"$consumer/view.cpp"
while read -r request link expected; do
  cat >"$consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
find_package(BonusGIF $request)
add_library(consumer OBJECT view.cpp)
target_link_libraries(consumer PRIVATE $link)
CMAKE
  rm -rf "$consumer/build"
  if cmake -S "$consumer" -B "$consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    >"$consumer/log" 2>&1 && cmake --build "$consumer/build" >>"$consumer/log" 2>&1; then
    found=yes
  else
    found=no
  fi
  [[ $found == "$expected" ]] ||
    fail "find_package(BonusGIF $request): found=$found, expected $expected: $(cat "$consumer/log")"
done <<'CASES'
2.0;REQUIRED;COMPONENTS;view bonus::view yes
2.0;REQUIRED bonus::gif yes
2.0;REQUIRED;COMPONENTS;nosuch bonus::gif no
1.0;REQUIRED bonus::gif no
3.0;REQUIRED bonus::gif no
CASES

echo "-- the example against the installed tree, with pkg-config"
read -ra gif_flags <<<"$(pkg-config --cflags --libs bonus-gif)"
g++ -O2 -o "$scratch/gif-info-pc" "$scratch/example/main.cpp" "${gif_flags[@]}"

echo "-- a program that only reads GIFs links no widget"
# The GIF component's libraries define no control, form, button or timer, and the example
# linked from them carries none: the toolkit's user-interface layer is a library of its own
# (installed with the view). Class names as the demangled symbols of their members show them.
widgets='^(TControl|TGraphicControl|TWinControl|TCustomForm|TForm|TApplication|TBevel|TFlatButton|TTimer)::'
for library in $(pkg-config --libs-only-l bonus-gif | tr ' ' '\n' | sed -n 's/^-l\(bonus_.*\)/\1/p'); do
  archive=$prefix/lib/lib$library.a
  [[ -f $archive ]] || fail "bonus-gif names $library, which is not installed"
  found=$(nm -C --defined-only "$archive" 2>/dev/null | awk '{$1=$2=""; print substr($0,3)}' |
    { grep -E "$widgets" || true; } | head -3)
  [[ -z $found ]] || fail "lib$library.a defines widget code: $found"
done
found=$(nm -C --defined-only "$scratch/gif-info-pc" | awk '{$1=$2=""; print substr($0,3)}' |
  { grep -E "$widgets" || true; } | head -3)
[[ -z $found ]] || fail "gif-info links widget code: $found"

echo "-- their output"
expected=$("$build/examples/gif-info/gif-info" "$sample")
for program in "$scratch/example-build/gif-info" "$scratch/gif-info-pc"; do
  [[ $("$program" "$sample") == "$expected" ]] || fail "$program prints other figures"
done
# The same frames as gifkit's info: place, size and delay of each.
info=$("$prefix/bin/gifkit" info "$sample" |
  sed -n 's/^frame=\([0-9]*\) origin=\([0-9,]*\) size=\([0-9x]*\) delay=\([0-9]*ms\).*/\1 \2 \3 \4/p')
ours=$(sed -n 's/^frame=\([0-9]*\) origin=\([0-9,]*\) size=\([0-9x]*\) delay=\([0-9]*ms\).*/\1 \2 \3 \4/p' \
  <<<"$expected")
[[ -n $ours && $ours == "$info" ]] || fail "gif-info and gifkit info disagree:
$ours
--
$info"
"$scratch/gif-info-pc" "$root/tests/data/bombs/README.md" 2>/dev/null &&
  fail "gif-info accepted a file that is not a GIF"
[[ $("$prefix/bin/gifkit" --version) == "gifkit $version" ]] ||
  fail "the installed gifkit is not version $version"

# gifkit_reads_png GIFKIT: a PNG picture (the sample's first frame, written by gifkit itself)
# made into a GIF, which takes Qt's image readers from gifkit's module.
gifkit_reads_png() {
  local work
  work=$(mktemp -d -p "$scratch")
  "$1" frames "$sample" "$work/frames" >/dev/null &&
    "$1" make -o "$work/made.gif" "$work/frames/frame-000.png" &&
    "$1" info "$work/made.gif" | grep -q '^frame=0 ' ||
    fail "$1 cannot make a GIF from a PNG picture"
}
# gifkit_needs_no_qt GIFKIT: Qt is the module's, loaded when a command needs it, not gifkit's.
gifkit_needs_no_qt() {
  local qt
  qt=$(readelf -d "$1" | grep NEEDED | grep -i 'qt' || true)
  [[ -z $qt ]] || fail "$1 links Qt at start: $qt"
}
gifkit_needs_no_qt "$prefix/bin/gifkit"
gifkit_reads_png "$prefix/bin/gifkit"

echo "-- the Debian packages"
packages=$scratch/debs
# CPack's progress (and CPackDeb's note "Generating dependency list" for each package with
# programs, which it prints on stderr) goes to a log, shown when packaging fails.
(cd "$build" && cpack -G DEB -B "$packages" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
offer=$packages/bonus-offer_${version}_$arch.deb
gifkit=$packages/gifkit_${version}_$arch.deb
dev=$packages/libbonus-gif-dev_${version}_$arch.deb
for deb in "$offer" "$gifkit" "$dev"; do
  [[ -f $deb ]] || fail "no package $(basename "$deb") (made: $(ls "$packages"))"
done
field() { dpkg-deb -f "$1" "$2"; }
for deb in "$offer" "$gifkit"; do
  depends=$(field "$deb" Depends)
  for dependency in libc6 libstdc++6 libqt6widgets6 libqt6gui6 qt6-qpa-plugins; do
    tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$dependency" ||
      fail "$(basename "$deb") does not depend on $dependency: $depends"
  done
done
[[ -z $(field "$gifkit" Conflicts 2>/dev/null) ]] ||
  fail "gifkit declares a conflict: $(field "$gifkit" Conflicts)"
contents() { dpkg-deb -c "$1" | awk '{print $6}'; }
contents "$offer" | grep -qx './usr/bin/bonus-offer' || fail "bonus-offer lacks its program"
contents "$gifkit" | grep -qx './usr/bin/gifkit' || fail "the gifkit package lacks its program"
contents "$gifkit" | grep -qx './usr/share/man/man1/gifkit.1.gz' ||
  fail "the gifkit package lacks the manual page"
contents "$gifkit" | grep -qx './usr/lib/gifkit/gifkit-qt.so' ||
  fail "the gifkit package lacks its Qt module"
for file in ./usr/lib/cmake/BonusGIF/BonusGIFConfig.cmake ./usr/lib/pkgconfig/bonus-gif.pc \
  ./usr/include/bonus/gif/gifimage.h ./usr/lib/libbonus_gif.a ./usr/lib/libbonus_view.a; do
  contents "$dev" | grep -qx "$file" || fail "libbonus-gif-dev lacks $file"
done
# apt resolves every dependency (a simulation, which changes nothing): the packages install.
for deb in "$offer" "$dev"; do
  apt-get install -s -q "$deb" >"$scratch/apt.log" 2>&1 ||
    fail "apt cannot install $(basename "$deb"): $(cat "$scratch/apt.log")"
done
dpkg-deb -x "$gifkit" "$scratch/unpacked"
[[ $("$scratch/unpacked/usr/bin/gifkit" --version) == "gifkit $version" ]] ||
  fail "the packaged gifkit does not run"
gifkit_needs_no_qt "$scratch/unpacked/usr/bin/gifkit"
gifkit_reads_png "$scratch/unpacked/usr/bin/gifkit"
zcat "$scratch/unpacked/usr/share/man/man1/gifkit.1.gz" | grep -q "bonus-offer $version" ||
  fail "the packaged manual page is not version $version"

# As root, the three packages are installed for real, as users do (apt installs a package file
# with its dependencies), beside giflib-tools, which the tests use: both tools stay. The example
# is built against the system's copy, and the packages are removed again.
ours=(bonus-offer gifkit libbonus-gif-dev)
if [[ $(id -u) -eq 0 ]] && ! dpkg-query -W "${ours[@]}" >/dev/null 2>&1; then
  echo "-- installing ${ours[*]} with apt, then removing them"
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
  trap '"${apt[@]}" purge "${ours[@]}" >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  "${apt[@]}" install --no-install-recommends "$offer" "$gifkit" "$dev" >"$scratch/apt.log" 2>&1 ||
    fail "apt cannot install the packages: $(cat "$scratch/apt.log")"
  [[ -x /usr/bin/bonus-offer ]] || fail "bonus-offer is not installed"
  [[ $(/usr/bin/gifkit --version) == "gifkit $version" ]] || fail "gifkit is not installed"
  gifkit_reads_png /usr/bin/gifkit
  if command -v Xvfb >/dev/null; then
    for cases in gifkit_play_e2e.py clipboard_e2e.py; do
      GIFKIT=/usr/bin/gifkit /usr/bin/python3 "$root/tests/e2e/$cases" >"$scratch/e2e.log" 2>&1 ||
        fail "the installed gifkit fails $cases: $(tail -n 20 "$scratch/e2e.log")"
    done
  fi
  if dpkg-query -W giflib-tools >/dev/null 2>&1; then
    dpkg-query -W -f='${Status}' giflib-tools | grep -q 'install ok installed' &&
      [[ -x /usr/bin/giftool ]] || fail "installing gifkit removed giflib-tools"
  fi
  cmake -S "$scratch/example" -B "$scratch/system-build" -G Ninja >/dev/null &&
    cmake --build "$scratch/system-build" >/dev/null ||
    fail "the example does not build against /usr"
  [[ $("$scratch/system-build/gif-info" "$sample") == "$expected" ]] ||
    fail "the example built against /usr prints other figures"
  "${apt[@]}" purge "${ours[@]}" >/dev/null 2>&1
  trap 'rm -rf "$scratch"' EXIT
  [[ ! -e /usr/lib/cmake/BonusGIF ]] || fail "purging left /usr/lib/cmake/BonusGIF behind"
fi
ls -l "$packages"/*.deb | awk '{print $5, $9}' | sed "s|$packages/||"
echo "packaging checks passed (version $version)"
