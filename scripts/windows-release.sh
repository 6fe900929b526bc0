#!/usr/bin/env bash
# Makes the Windows release artefact: bonus-offer.exe and gifkit.exe, cross-built with
# mingw-w64 (preset windows-release: static, -O3), stripped, with a short read-me
# (docs/windows-readme.txt), in
#   build/windows-release/bonus-offer-VERSION-windows-x64.zip (the project's version)
# Checks that both programs import nothing but the system's own DLLs, so that the zip is all a
# Windows user needs. Installs the cross compiler with apt-get when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix)
install_missing_packages "${packages[@]}"

cmake --preset windows-release >/dev/null
cmake --build --preset windows-release --target bonus-offer gifkit -j "$(nproc)"

build=$PWD/build/windows-release
stage=$build/package
version=$(<"$build/VERSION")
zip=$build/bonus-offer-$version-windows-x64.zip
rm -rf "$stage" "$build"/bonus-offer-*windows-x64.zip
mkdir -p "$stage"
for program in app/bonus-offer.exe tools/gifkit.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$program")" "$build/$program"
done

# Every DLL a program imports must come with Windows itself.
readonly system_dlls='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|windowscodecs|advapi32|msvcrt|comdlg32|comctl32)\.dll$'
for program in "$stage"/*.exe; do
  while read -r dll; do
    if ! grep -qiE "$system_dlls" <<<"$dll"; then
      echo "$(basename "$program") imports $dll, which Windows does not have" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
done

# The read-me (docs/windows-readme.txt) with the version, in Windows' line ends.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' docs/windows-readme.txt >"$stage/README.txt"

(cd "$stage" && cmake -E tar cf "$zip" --format=zip bonus-offer.exe gifkit.exe README.txt)
ls -l "$stage"/*.exe
echo "release: $zip ($(stat -c %s "$zip") bytes)"
