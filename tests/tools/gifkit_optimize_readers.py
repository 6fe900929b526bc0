"""gifkit optimize's files as other readers show them: for every animation of the test data that
gifkit optimize writes anew, Pillow and ImageMagick (convert -coalesce) compose every frame to
the same pixels as gifkit frames shows, and the input's screens, so the output means the same
to every reader. Transparent pixels compare as transparent whatever colour they carry."""

import glob
import os
import subprocess
import tempfile
import unittest

from PIL import Image

GIFKIT = os.environ["GIFKIT"]
DATA = os.environ["GIFKIT_TEST_DATA"]
CONVERT = "/usr/bin/convert"  # ImageMagick's


def run(*args):
    result = subprocess.run(args, capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(args)}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def pixels(image):
    """RGBA pixels with every transparent pixel made the same."""
    return [p if p[3] else (0, 0, 0, 0) for p in image.convert("RGBA").getdata()]


def gifkit_frames(gif, folder):
    run(GIFKIT, "frames", gif, folder)
    return [pixels(Image.open(f)) for f in sorted(glob.glob(os.path.join(folder, "frame-*.png")))]


def pillow_frames(gif):
    frames = []
    with Image.open(gif) as image:
        for index in range(getattr(image, "n_frames", 1)):
            image.seek(index)
            frames.append(pixels(image))
    return frames


def imagemagick_frames(gif, folder):
    pattern = os.path.join(folder, "im-%04d.png")
    run(CONVERT, gif, "-coalesce", "PNG32:" + pattern)
    return [pixels(Image.open(f)) for f in sorted(glob.glob(os.path.join(folder, "im-*.png")))]


def animations():
    """The GIFs of the test data with more than one frame that gifkit reads."""
    for path in sorted(glob.glob(os.path.join(DATA, "**", "*.gif"), recursive=True)):
        if "bombs" in path:
            continue
        info = subprocess.run([GIFKIT, "info", path], capture_output=True, timeout=60)
        if info.returncode == 0 and b" frames=1 " not in info.stdout:
            yield path


class OptimizedFilesReadTheSameEverywhereTest(unittest.TestCase):
    def test_pillow_and_imagemagick_compose_what_gifkit_shows(self):
        rewritten = 0
        for path in animations():
            with self.subTest(path=path), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "out.gif")
                run(GIFKIT, "optimize", "-o", out, path)
                with open(path, "rb") as a, open(out, "rb") as b:
                    if a.read() == b.read():
                        continue
                rewritten += 1
                expected = gifkit_frames(path, os.path.join(tmp, "in"))
                self.assertEqual(gifkit_frames(out, os.path.join(tmp, "out")), expected)
                self.assertEqual(pillow_frames(out), expected, "Pillow")
                self.assertEqual(imagemagick_frames(out, tmp), expected, "ImageMagick")
        self.assertGreater(rewritten, 0)


if __name__ == "__main__":
    unittest.main()
