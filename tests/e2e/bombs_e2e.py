"""End to end: gifkit info, decode and frames on small hostile GIFs (tests/data/bombs), each run
under a 2 GB address-space limit. Files that declare a screen or a frame over the pixel budget
fail at once with a clear error and exit code 1; files whose cost lies in their number of frames
or sub-blocks are handled in bounded memory and CPU time. --max-pixels moves the budget both ways.

Cost is measured as the CPU time and the peak memory of the run (what the kernel counts for the
child), never as wall-clock time, which follows the load of a shared machine."""

import os
import resource
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
sys.path.insert(0, os.path.join(DATA, "bombs"))
import make_bombs  # noqa: E402

GIFKIT = os.environ["GIFKIT"]
ADDRESS_SPACE = 2 << 30
CPU_SECONDS = 10  # each run, user and system time; they take well under one second here
RUN_TIMEOUT = 300  # seconds of wall-clock time before a run that hangs is killed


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

    def measured(self, *args):
        """Runs gifkit under the limit; returns (exit code, stderr, CPU seconds, peak RSS bytes)
        as the kernel accounts them for that one child."""
        with tempfile.TemporaryFile() as err:
            process = subprocess.Popen([GIFKIT, *args], stdout=subprocess.DEVNULL, stderr=err,
                                       preexec_fn=limit_address_space)
            killer = threading.Timer(RUN_TIMEOUT, process.kill)
            killer.start()
            try:
                _, status, usage = os.wait4(process.pid, 0)
            finally:
                killer.cancel()
            process.returncode = os.waitstatus_to_exitcode(status)
            err.seek(0)
            stderr = err.read().decode(errors="replace")
        return (process.returncode, stderr, usage.ru_utime + usage.ru_stime,
                usage.ru_maxrss * 1024)

    def gifkit(self, *args):
        """Runs gifkit under the limit and the CPU budget; returns (exit code, stderr)."""
        code, err, cpu, _ = self.measured(*args)
        self.assertLess(cpu, CPU_SECONDS, f"gifkit {' '.join(args)} took {cpu:.1f} s of CPU")
        return code, err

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

    def test_extensions_of_one_byte_sub_blocks_cost_about_their_size(self):
        # 100 million sub-blocks in 200 MB (50 MB for the other kinds): the text is kept in one
        # piece, not per sub-block. Here info takes about 1 s of CPU per 100 MB and 1.5 times the
        # file's size in memory (the file, then the text); the CPU bound of 3 s per 100 MB leaves
        # room for a slow machine.
        for kind, label, megabytes in (("comment", 0xFE, 200), ("application", 0xFF, 50),
                                       ("plain text", 0x01, 50)):
            with self.subTest(kind=kind):
                path = os.path.join(self.tmp.name, "extension.gif")
                with open(path, "wb") as f:
                    f.write(make_bombs.extension_of_tiny_sub_blocks(label, megabytes))
                size = os.path.getsize(path)
                code, err, cpu, peak = self.measured("info", path)
                os.remove(path)
                self.assertEqual(code, 0, err)
                self.assertLess(cpu, 3 * megabytes / 100, f"{cpu:.1f} s of CPU")
                self.assertLess(peak, 2 * size, f"{peak / size:.2f} times the file's size")

    def test_an_allocation_that_fails_is_a_clear_error(self):
        # Within a raised budget, a 24000 x 24000 screen's 32-bit canvas (2.3 GB) does not fit
        # under the limit: the failure is told as such, naming the file.
        path = os.path.join(self.tmp.name, "screen-24000.gif")
        with open(path, "wb") as f:
            f.write(make_bombs.header(24000, 24000) + make_bombs.image(1, 1, make_bombs.TINY)
                    + b"\x3b")
        code, err = self.gifkit("--max-pixels", "600000000", "frames", path, self.out_dir())
        self.assertEqual(code, 1, err)
        self.assertIn("screen-24000.gif: Out of memory", err)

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
