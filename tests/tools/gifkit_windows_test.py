"""gifkit.exe, the Windows build, under Wine: every file command once, and the Windows traps
for a command-line tool: binary pictures through standard input and output (which Windows
opens in text mode), text ending lines with CR LF, the system's error texts, file names in any
script (Windows hands them over in UTF-16), wildcards (which Windows leaves to the program) and
one kind of separator in the names it prints. play, copy and paste have their end-to-end tests
(tests/e2e). Needs no display.

Environment (set by CTest): GIFKIT (gifkit.exe), GIFKIT_EMULATOR (runs it: Wine),
GIFKIT_TEST_DATA (tests/data), WINDOWS_README (the zip's read-me, docs/windows-readme.txt)."""

import os
import re
import struct
import subprocess
import tempfile
import unittest

from PIL import Image

GIFKIT = [os.environ["GIFKIT_EMULATOR"], os.environ["GIFKIT"]]
# Wine turns the command line and file names from the Unix side into UTF-16 by the locale's
# character set: UTF-8 here. Its ANSI code page stays Windows-1252, as on a western Windows,
# where the narrow arguments hold "?" for everything outside it.
WINE_ENV = dict(os.environ, LC_ALL="C.UTF-8")
# Greek, Cyrillic, CJK and an emoji (outside the Basic Multilingual Plane: two UTF-16 units).
NAMES_IN_SCRIPTS = ["Ωmega", "файл", "漢字", "\U0001F381 gift"]
SUITE = os.path.join(os.environ["GIFKIT_TEST_DATA"], "peterdn-gif-test-suite", "gifs")
ANIMATION = os.path.join(SUITE, "animated_transparent_loop.gif")  # 4 frames, loops forever


def ppm(width, height, pixel):
    """A binary PPM whose pixels are pixel(x, y) -> (r, g, b)."""
    body = bytes(c for y in range(height) for x in range(width) for c in pixel(x, y))
    return f"P6 {width} {height} 255\n".encode() + body


class GifkitOnWindowsTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self._tmp.cleanup)
        self.tmp = self._tmp.name
        # Bytes that text mode would change: CR LF, a lone LF, ^Z (end of file to a text reader).
        self.picture = ppm(3, 2, lambda x, y: ((13, 10, 26), (10, 10, 10), (255, 0, 0))[x])
        with open(self.path("in.ppm"), "wb") as f:
            f.write(self.picture)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def gifkit(self, *args, stdin=b"", code=0, cwd=None):
        result = subprocess.run([*GIFKIT, *args], input=stdin, capture_output=True, timeout=120,
                                env=WINE_ENV, cwd=cwd)
        self.assertEqual(result.returncode, code, result.stderr)
        return result

    def test_info_speaks_in_windows_lines_and_errors_name_the_file(self):
        out = self.gifkit("info", ANIMATION).stdout.decode()
        self.assertRegex(out, r"\Afile=.* version=89a screen=100x100 frames=4 loop=forever .*\r\n"
                              r"frame=0 origin=0,0 size=100x100 delay=1000ms disposal=keep ")
        self.assertEqual(out.count("\r\n"), 5)
        err = self.gifkit("info", self.path("missing.gif"), code=1).stderr.decode()
        self.assertRegex(err, r"\Agifkit: \S*missing\.gif: No such file or directory\r\n\Z")
        self.assertRegex(self.gifkit("--version").stdout.decode(), r"\Agifkit \d+\.\d+")

    def test_pictures_pass_through_standard_input_and_output_unchanged(self):
        # encode to standard output, read back from standard input: the same GIF.
        gif = self.gifkit("encode", self.path("in.ppm"), "-").stdout
        self.assertRegex(gif[:6], rb"\AGIF8[79]a")
        self.assertEqual(struct.unpack("<HH", gif[6:10]), (3, 2))
        with open(self.path("out.gif"), "wb") as f:
            f.write(gif)
        with Image.open(self.path("out.gif")) as decoded:
            self.assertEqual(list(decoded.convert("RGB").getdata()),
                             [(13, 10, 26), (10, 10, 10), (255, 0, 0)] * 2)
        info = self.gifkit("info", "-", stdin=gif).stdout.decode()
        self.assertIn("screen=3x2 frames=1", info)
        # A picture from standard input.
        self.gifkit("encode", "-", self.path("piped.gif"), stdin=self.picture)
        with open(self.path("piped.gif"), "rb") as f:
            self.assertEqual(f.read(), gif)

    def test_decode_frames_and_make_write_their_files(self):
        self.gifkit("decode", ANIMATION, self.path("decoded"))
        self.assertEqual(sorted(os.listdir(self.path("decoded"))),
                         [f"image-{i:03d}.png" for i in range(4)])
        with Image.open(self.path("decoded/image-001.png")) as second:
            self.assertEqual(second.size, (30, 30))
        self.gifkit("frames", ANIMATION, self.path("frames"))
        with Image.open(self.path("frames/frame-003.png")) as last:
            self.assertEqual((last.size, last.mode), ((100, 100), "RGBA"))
        with open(self.path("other.ppm"), "wb") as f:
            f.write(ppm(3, 2, lambda x, y: (0, 0, 255)))
        self.gifkit("make", "--delay", "20", "-o", self.path("anim.gif"), self.path("in.ppm"),
                     self.path("other.ppm"))
        info = self.gifkit("info", self.path("anim.gif")).stdout.decode()
        self.assertIn("frames=2", info)
        self.assertIn("delay=200ms", info)

    def test_names_in_any_script_are_read_and_written(self):
        for name in NAMES_IN_SCRIPTS:
            with self.subTest(name):
                gif = self.path(f"{name} file.gif")
                self.gifkit("encode", self.path("in.ppm"), gif)  # writes the name
                self.assertIn(f"{name} file.gif", os.listdir(self.tmp))
                # Reads the name and writes into a folder of the name.
                self.gifkit("decode", gif, self.path(f"{name} folder"))
                self.assertEqual(os.listdir(self.path(f"{name} folder")), ["image-000.png"])
                info = self.gifkit("info", gif).stdout.decode("utf-8")
                self.assertIn(f'{name} file.gif" bytes=', info)
                err = self.gifkit("info", self.path(f"{name} missing.gif"), code=1).stderr
                self.assertRegex(err.decode("utf-8"),
                                 rf"\Agifkit: \S*{re.escape(name)} missing\.gif: No such file or directory\r\n\Z")

    def test_wildcards_in_file_operands_are_expanded_in_name_order(self):
        # Pictures of different widths, so that the frames' order shows the files' order.
        os.mkdir(self.path("frames"))
        widths = {"f-01.ppm": 1, "F-02.ppm": 2, "f-03.ppm": 3, "f-10.ppm": 4, "g-01.ppm": 5}
        for name, width in widths.items():
            with open(self.path(f"frames/{name}"), "wb") as f:
                f.write(ppm(width, 1, lambda x, y: (x * 40, 0, 0)))
        os.mkdir(self.path("frames/f-99.ppm"))  # a folder is no picture: never matched

        def frame_widths(*patterns):
            # Whole frames (a disposal of the user's), so that each frame is its picture.
            self.gifkit("make", "--delay", "10", "--dispose", "keep", "-o", "anim.gif", *patterns,
                        cwd=self.tmp)
            info = self.gifkit("info", "anim.gif", cwd=self.tmp).stdout.decode()
            return [int(w) for w in re.findall(r"^frame=\d+ origin=\S+ size=(\d+)x", info, re.M)]
        # README's own command; letter case plays no part in the order.
        self.assertEqual(frame_widths("frames/*.ppm"), [1, 2, 3, 4, 5])
        self.assertEqual(frame_widths("frames\\f-0?.ppm", "frames/g*"), [1, 2, 3, 5])
        # A name in any script within the folder part and the matches.
        os.mkdir(self.path("漢字"))
        with open(self.path("漢字/Ωmega.ppm"), "wb") as f:
            f.write(self.picture)
        self.assertEqual(frame_widths("漢字/*.ppm"), [3])
        # No match: one line naming the pattern (with the one separator), exit 1, nothing made.
        os.remove(self.path("anim.gif"))
        err = self.gifkit("make", "-o", "anim.gif", "frames/*.gif", cwd=self.tmp, code=1).stderr
        self.assertEqual(err.decode(), "gifkit: frames\\*.gif: no file matches\r\n")
        self.assertFalse(os.path.exists(self.path("anim.gif")))
        err = self.gifkit("info", "nowhere/*.gif", cwd=self.tmp, code=1).stderr
        self.assertEqual(err.decode(), "gifkit: nowhere\\*.gif: no file matches\r\n")

    def test_printed_paths_have_one_kind_of_separator(self):
        self.gifkit("decode", ANIMATION, "out/dec1", cwd=self.tmp)
        err = self.gifkit("decode", ANIMATION, "out/dec1", cwd=self.tmp, code=1).stderr.decode()
        self.assertEqual(err, "gifkit: out\\dec1\\image-000.png: file exists "
                              "(use --force to overwrite)\r\n")
        err = self.gifkit("info", "out/dec1/none.gif", cwd=self.tmp, code=1).stderr.decode()
        self.assertEqual(err, "gifkit: out\\dec1\\none.gif: No such file or directory\r\n")

    def test_help_speaks_of_windows_not_of_a_display(self):
        overview = self.gifkit("--help").stdout.decode()
        for command in ("play", "copy", "paste", "frames"):
            with self.subTest(command):
                self.assertRegex(overview, rf"\r\n  {command} ")
                details = self.gifkit("help", command).stdout.decode()
                self.assertNotIn("display", (overview + details).lower())

    def test_the_zips_read_me_lists_every_command_and_how_to_get_help(self):
        overview = self.gifkit("--help").stdout.decode()
        commands = re.findall(r"^  ([a-z]+) ", overview.split("Commands:")[1].split("\r\n\r\n")[0],
                              re.M)
        self.assertIn("make", commands)
        with open(os.environ["WINDOWS_README"], encoding="utf-8") as f:
            readme = f.read()
        for command in commands:
            self.assertRegex(readme, rf"\n +{command} +\w", command)
        self.assertIn("gifkit --help", readme)
        self.assertIn("gifkit help COMMAND", readme)
        self.assertIn("gifkit make --delay 10 -o anim.gif frames\\*.png", readme)


if __name__ == "__main__":
    unittest.main()
