#!/usr/bin/python3
"""Checks that the builds leave nothing of the repository out. Every build lists its sources
and tests by name, so a file that goes missing stops the build; this is the other half: a file
that was added but never listed.

  scripts/check_lists.py BUILD_DIR...

- Every C++ source (*.cpp) under version control is compiled by at least one of the builds
  (their compile_commands.json).
- Every Python test program (tests/**/*_test.py, *_e2e.py, *_check.py) is run by at least one
  test of the builds (ctest --show-only=json-v1).
- Every portable header (gif/, view/ and platform/ outside the system folders) is included by
  tests/headers/windows_first.cpp, which compiles them all after <windows.h>.

Prints what is left out and exits 1 if anything is; builds that are missing are an error too.
"""

import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST_PROGRAM_SUFFIXES = ("_test.py", "_e2e.py", "_check.py")
PORTABLE_HEADER_FOLDERS = ("gif/", "view/", "platform/")
SYSTEM_FOLDERS = ("platform/qt/", "platform/win32/", "platform/exchange/qt/",
                  "platform/exchange/win32/", "platform/os/posix/", "platform/os/win32/")
WINDOWS_FIRST = "tests/headers/windows_first.cpp"


def tracked(pattern):
    out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--", pattern],
                         capture_output=True, check=True).stdout.decode()
    return {os.path.join(ROOT, path) for path in out.split("\0") if path}


def compiled(build):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        return {os.path.realpath(os.path.join(entry["directory"], entry["file"]))
                for entry in json.load(f)}


def test_arguments(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True,
                         check=True).stdout
    return {os.path.realpath(argument)
            for test in json.loads(out).get("tests", [])
            for argument in test.get("command", [])}


def headers_after_windows():
    """Portable headers that tests/headers/windows_first.cpp leaves out."""
    with open(os.path.join(ROOT, WINDOWS_FIRST), encoding="utf-8") as f:
        included = set(re.findall(r'^#include "([^"]+)"', f.read(), re.MULTILINE))
    headers = (os.path.relpath(path, ROOT) for path in tracked("*.h"))
    return sorted(f"{header} (not in {WINDOWS_FIRST})" for header in headers
                  if header.startswith(PORTABLE_HEADER_FOLDERS)
                  and not header.startswith(SYSTEM_FOLDERS) and header not in included)


def main():
    builds = sys.argv[1:]
    if not builds:
        sys.exit("usage: check_lists.py BUILD_DIR...")
    sources, arguments = set(), set()
    for build in builds:
        if not os.path.isfile(os.path.join(build, "compile_commands.json")):
            sys.exit(f"{build}: not a configured build")
        sources |= compiled(build)
        if os.path.isfile(os.path.join(build, "CTestTestfile.cmake")):
            arguments |= test_arguments(build)

    left_out = sorted(os.path.relpath(path, ROOT) for path in tracked("*.cpp")
                      if os.path.realpath(path) not in sources)
    left_out += sorted(os.path.relpath(path, ROOT) + " (no test runs it)"
                       for path in tracked("tests/*.py")
                       if path.endswith(TEST_PROGRAM_SUFFIXES)
                       and os.path.realpath(path) not in arguments)
    left_out += headers_after_windows()
    for path in left_out:
        print(f"not in any build: {path}")
    if left_out:
        sys.exit(1)
    print(f"every C++ source is compiled, every Python test program runs and every portable "
          f"header is compiled after <windows.h> ({len(builds)} builds)")


if __name__ == "__main__":
    main()
