"""gifkit's batch work on one thread and on four: decode's and frames' files, make's and
optimize's GIFs are the same byte for byte, and a damaged frame, an unreadable picture or an output that cannot be
written is reported the same way (exit code, standard error, files left). Needs no display."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

GIFKIT = os.environ["GIFKIT"]
DATA = os.environ["GIFKIT_TEST_DATA"]
PETERDN = os.path.join(DATA, "peterdn-gif-test-suite", "gifs")
PYGIF = os.path.join(DATA, "pygif-test-suite", "test-suite")
ANIMATIONS = [
    os.path.join(PETERDN, "animated_loop_interlaced.gif"),
    os.path.join(PETERDN, "animated_transparent_frame_restoreprev_loop.gif"),
    os.path.join(PYGIF, "animation-multi-image.gif"),
    os.path.join(PYGIF, "dispose-restore-previous.gif"),
]


def ppm(width, height, pixel):
    """A binary PPM whose pixels are pixel(x, y) -> (r, g, b)."""
    body = bytes(c for y in range(height) for x in range(width) for c in pixel(x, y))
    return f"P6 {width} {height} 255\n".encode() + body


def moving_picture(index):
    """Picture `index` of a sequence: a shaded background of many colours (more than one table
    holds) and a square that moves across it."""
    def pixel(x, y):
        left, top = (index * 5) % 60, (index * 3) % 30
        if left <= x < left + 16 and top <= y < top + 16:
            return (255 - x * 3, (x * y + index * 7) % 256, 40)
        return ((x * 4 + index) % 256, y * 5 % 256, (x * y) % 256)
    return ppm(80, 48, pixel)


def run(args, env=None):
    """gifkit's exit code and standard error for `args`, standard output discarded."""
    result = subprocess.run([GIFKIT] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=env, timeout=120, check=False)
    return result.returncode, result.stderr.decode()


def folder(path):
    """A folder's files and their bytes."""
    files = {}
    for name in sorted(os.listdir(path)):
        with open(os.path.join(path, name), "rb") as f:
            files[name] = f.read()
    return files


def damaged_copy(source, target, frame):
    """A copy of `source` whose frame number `frame` has its image data garbled: every data
    byte after the first sub-block's length set to 0xFF (codes beyond the table)."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    flags = data[10]
    at, seen = 13 + (3 * 2 ** ((flags & 7) + 1) if flags & 0x80 else 0), 0
    while True:
        if data[at] == 0x2C:
            flags = data[at + 9]
            start = at + 10 + (3 * 2 ** ((flags & 7) + 1) if flags & 0x80 else 0)
            length = data[start + 1]
            if seen == frame:
                data[start + 2:start + 2 + length] = b"\xff" * length
                break
            seen += 1
            at = start + 1
            while data[at]:
                at += data[at] + 1
            at += 1
        elif data[at] == 0x21:
            at += 2
            while data[at]:
                at += data[at] + 1
            at += 1
        else:
            raise ValueError("no frame %d" % frame)
    with open(target, "wb") as f:
        f.write(data)


class GifkitThreadsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="gifkit-threads-")
        cls.pictures = []
        for i in range(24):
            path = os.path.join(cls.temp, "picture-%02d.ppm" % i)
            with open(path, "wb") as f:
                f.write(moving_picture(i))
            cls.pictures.append(path)
        cls.made = os.path.join(cls.temp, "made.gif")
        code, err = run(["--threads", "1", "make", "-o", cls.made] + cls.pictures)
        assert code == 0, err

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp)

    def path(self, name):
        return os.path.join(self.temp, name)

    def same_on_one_and_four(self, args, outputs):
        """Runs gifkit with --threads 1 and 4 (`args` with "{out}" naming a fresh output);
        asserts the same exit code, standard error and outputs; gives the exit code."""
        seen = []
        for threads in ("1", "4"):
            out = self.path("out-%s" % threads)
            shutil.rmtree(out, ignore_errors=True)
            if os.path.exists(out):
                os.remove(out)
            code, err = run(["--threads", threads] + [a.replace("{out}", out) for a in args])
            err = err.replace(out, "{out}")
            found = outputs(out)
            seen.append((code, err, found))
        self.assertEqual(seen[0][0], seen[1][0])
        self.assertEqual(seen[0][1], seen[1][1])
        self.assertTrue(seen[0][2] == seen[1][2], "outputs differ")
        return seen[0]

    def read_file(self, path):
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def test_decode_writes_the_same_files(self):
        for animation in ANIMATIONS + [self.made]:
            with self.subTest(os.path.basename(animation)):
                code, err, files = self.same_on_one_and_four(
                    ["decode", animation, "{out}"], folder)
                self.assertEqual(code, 0, err)
                self.assertGreater(len(files), 1)

    def test_frames_writes_the_same_files(self):
        # Composed in order, each frame decoded ahead of its turn on the threads.
        for animation in ANIMATIONS[1:] + [self.made]:
            with self.subTest(os.path.basename(animation)):
                code, err, files = self.same_on_one_and_four(
                    ["frames", animation, "{out}"], folder)
                self.assertEqual(code, 0, err)
                self.assertGreater(len(files), 1)

    def test_decode_reports_a_damaged_frame_and_an_unwritable_file_the_same_way(self):
        damaged = self.path("damaged.gif")
        damaged_copy(self.made, damaged, 5)
        code, err, files = self.same_on_one_and_four(["decode", damaged, "{out}"], folder)
        self.assertEqual(code, 0, err)  # damaged data is shown, as far as it goes
        self.assertEqual(len(files), 24)
        whole = self.path("whole")
        self.assertEqual(run(["decode", self.made, whole])[0], 0)
        self.assertNotEqual(files["image-005.png"], folder(whole)["image-005.png"])
        self.assertEqual(files["image-006.png"], folder(whole)["image-006.png"])

        # Frame 7's file cannot be written (a folder has its name): frames 0 to 6 are written,
        # none after.
        for threads in ("1", "4"):
            out = self.path("blocked-%s" % threads)
            os.makedirs(os.path.join(out, "image-007.png"))
            code, err = run(["--threads", threads, "decode", "--force", self.made, out])
            self.assertEqual(code, 1)
            self.assertIn("image-007.png", err)
            names = sorted(os.listdir(out))
            self.assertEqual(names, ["image-%03d.png" % i for i in range(8)])
            self.assertTrue(os.path.isdir(os.path.join(out, "image-007.png")))

    def test_make_writes_the_same_animation(self):
        for options in ([], ["--dither"], ["--gray"], ["--dispose", "background"],
                        ["--delay", "5,10,20"]):
            with self.subTest(options):
                code, err, made = self.same_on_one_and_four(
                    ["make", "-o", "{out}"] + options + self.pictures, self.read_file)
                self.assertEqual(code, 0, err)
                self.assertTrue(made.startswith(b"GIF89a"))

    def test_make_reports_an_unreadable_picture_the_same_way(self):
        broken = self.path("broken.ppm")
        with open(broken, "wb") as f:
            f.write(b"P6 80 48 255\n" + b"\x01" * 10)
        pictures = self.pictures[:9] + [broken] + self.pictures[9:]
        code, err, made = self.same_on_one_and_four(["make", "-o", "{out}"] + pictures,
                                                    self.read_file)
        self.assertEqual(code, 1)
        self.assertIn("broken.ppm", err)
        self.assertIsNone(made)

    def test_optimize_writes_the_same_animation(self):
        for animation in ANIMATIONS + [self.made]:
            with self.subTest(os.path.basename(animation)):
                code, err, optimized = self.same_on_one_and_four(
                    ["optimize", "-o", "{out}", animation], self.read_file)
                self.assertEqual(code, 0, err)
                self.assertTrue(optimized.startswith(b"GIF8"))

    def test_thread_count_from_the_environment_and_its_limits(self):
        env = dict(os.environ, BONUS_THREADS="3")
        out = self.path("env.gif")
        code, err = run(["optimize", "-o", out, self.made], env=env)
        self.assertEqual(code, 0, err)
        one = self.path("one.gif")
        run(["--threads", "1", "optimize", "-o", one, self.made])
        self.assertEqual(self.read_file(out), self.read_file(one))
        for bad in ("0", "65", "two"):
            code, err = run(["--threads", bad, "decode", self.made])
            self.assertEqual(code, 2)
            self.assertIn("--threads must be a whole number from 1 to 64", err)


if __name__ == "__main__":
    unittest.main()
