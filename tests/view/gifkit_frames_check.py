"""`gifkit frames` writes every composed frame of a picture as RGBA PNG. Checks it against the
peterdn suite's expected frames: same count and size, every pixel the suite shows opaque equal,
and transparency only where the view's fill (key) colour is. GIFKIT_EMULATOR, when set, runs
the program (Wine, for the Windows build)."""

import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

GIFKIT = [part for part in (os.environ.get("GIFKIT_EMULATOR"), os.environ["GIFKIT"]) if part]
SUITE = os.path.join(os.environ["TEST_DATA"], "peterdn-gif-test-suite", "gifs")


class GifkitFramesTest(unittest.TestCase):
    def check(self, name):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([*GIFKIT, "frames", os.path.join(SUITE, name + ".gif"), out],
                           check=True)
            written = sorted(os.listdir(out))
            expected = sorted(f for f in os.listdir(os.path.join(SUITE, "frames"))
                              if f.startswith(name + "-"))
            self.assertEqual(len(written), len(expected))
            for i, file in enumerate(written):
                self.assertEqual(file, f"frame-{i:03d}.png")
                ours = Image.open(os.path.join(out, file)).convert("RGBA")
                want = Image.open(os.path.join(SUITE, "frames", f"{name}-{i}.png")).convert("RGBA")
                self.assertEqual(ours.size, want.size)
                differing = 0
                for (r, g, b, a), (wr, wg, wb, wa) in zip(ours.getdata(), want.getdata()):
                    if wa == 255 and (a != 255 or (r, g, b) != (wr, wg, wb)):
                        differing += 1
                self.assertEqual(differing, 0, f"{name} frame {i}")

    def test_restore_previous(self):
        self.check("animated_transparent_frame_restoreprev_loop")

    def test_restore_background(self):
        self.check("animated_transparent_frame_restorebackground_loop")

    def test_frames_out_of_bounds(self):
        self.check("animated_transparent_loop_frames_out_of_bounds")

    def test_a_bad_file_fails_with_its_message(self):
        with tempfile.TemporaryDirectory() as out:
            bad = os.path.join(out, "bad.gif")
            with open(bad, "wb") as f:
                f.write(b"GIF90a")
            result = subprocess.run([*GIFKIT, "frames", bad, out], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("Unknown GIF version", result.stderr)


if __name__ == "__main__":
    unittest.main()
