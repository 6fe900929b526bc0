"""End to end: gifkit info, decode and frames on small hostile GIFs (tests/data/bombs), each run
under a 2 GB address-space limit. Files that declare a screen or a frame over the pixel budget
fail at once with a clear error and exit code 1; files whose cost lies in their number of frames
or sub-blocks are handled in bounded memory. --max-pixels moves the budget both ways."""

import os
import resource
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
sys.path.insert(0, os.path.join(DATA, "bombs"))
import make_bombs  # noqa: E402

GIFKIT = os.environ["GIFKIT"]
ADDRESS_SPACE = 2 << 30
SECONDS = 10  # each run; they take well under one second here


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


class GifkitBombTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.bombs = {}
        for name, data in make_bombs.bombs():
            path = os.path.join(cls.tmp.name, name)
            with open(path, "wb") as f:
                f.write(data)
            cls.bombs[name] = path

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def gifkit(self, *args):
        """Runs gifkit under the limit; returns (exit code, stderr)."""
        start = time.monotonic()
        result = subprocess.run([GIFKIT, *args], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, timeout=120,
                                preexec_fn=limit_address_space)
        elapsed = time.monotonic() - start
        self.assertLess(elapsed, SECONDS, f"gifkit {' '.join(args)} took {elapsed:.1f} s")
        return result.returncode, result.stderr

    def out_dir(self):
        path = tempfile.mkdtemp(dir=self.tmp.name)
        return path

    def test_over_the_budget_every_command_fails_with_the_size(self):
        expected = {
            "screen-and-frame-65535.gif": "GIF logical screen of 65535 x 65535 pixels",
            "huge-screen-tiny-frame.gif": "GIF logical screen of 65535 x 65535 pixels",
            "tall-screen.gif": "GIF logical screen of 6727 x 65351 pixels",
            "six-frames-65535.gif": "GIF frame of 65535 x 65535 pixels",
        }
        for name, message in expected.items():
            for command in (["info"], ["decode"], ["frames"]):
                args = command + [self.bombs[name]]
                if command[0] != "info":
                    args.append(self.out_dir())
                with self.subTest(name=name, command=command[0]):
                    code, err = self.gifkit(*args)
                    self.assertEqual(code, 1, err)
                    self.assertIn(message + " is over the pixel budget of 268435456 pixels", err)

    def test_many_large_frames_are_decoded_one_at_a_time(self):
        # 1000 frames of 4000 x 4000: 16 GB if every decoded frame were kept.
        path = self.bombs["thousand-frames-4000.gif"]
        for args in (["info", path], ["decode", path], ["frames", path, self.out_dir()]):
            with self.subTest(command=args[0]):
                code, err = self.gifkit(*args)
                self.assertEqual(code, 0, err)

    def test_a_comment_of_one_byte_sub_blocks_costs_about_its_size(self):
        path = os.path.join(self.tmp.name, "comment.gif")
        with open(path, "wb") as f:
            f.write(make_bombs.comment_of_tiny_sub_blocks(200))  # 100 million sub-blocks
        code, err = self.gifkit("info", path)
        self.assertEqual(code, 0, err)

    def test_an_allocation_that_fails_is_a_clear_error(self):
        # Within a raised budget a 17000 x 17000 screen composes (1.2 GB), but its PNG image
        # does not fit beside it under the limit.
        path = os.path.join(self.tmp.name, "screen-17000.gif")
        with open(path, "wb") as f:
            f.write(make_bombs.header(17000, 17000) + make_bombs.image(1, 1, make_bombs.TINY)
                    + b"\x3b")
        code, err = self.gifkit("--max-pixels", "300000000", "frames", path, self.out_dir())
        self.assertEqual(code, 1, err)
        self.assertIn("Out of memory", err)

    def test_max_pixels_raises_and_lowers_the_budget(self):
        code, err = self.gifkit("--max-pixels", "4294967296", "info",
                                 self.bombs["huge-screen-tiny-frame.gif"])
        self.assertEqual(code, 0, err)
        small = os.path.join(DATA, "lzw-cases", "code-size-below-depth.gif")
        code, err = self.gifkit("decode", small, "--max-pixels", "100")
        self.assertEqual(code, 1)
        self.assertIn("GIF logical screen of 24 x 16 pixels is over the pixel budget of 100 pixels",
                      err)


if __name__ == "__main__":
    unittest.main()
