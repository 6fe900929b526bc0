"""gifkit's manual page against the program: every command that `gifkit --help` lists has a
section with an example, every option that a command's help lists is in its section, every
option and exit code of the overview is in the page, and the page and `gifkit --version` show
the project's version. The page must also format without groff warnings."""

import os
import re
import shutil
import subprocess
import unittest

GIFKIT = os.environ["GIFKIT"]
MANUAL = os.environ["GIFKIT_MANUAL"]
VERSION = os.environ["BONUS_VERSION"]


def run(*args):
    result = subprocess.run([GIFKIT, *args], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"gifkit {' '.join(args)}: {result.stderr}"
    return result.stdout


def listed_options(help_text):
    """The option words of an "Options..." block of help text: "-o, --output OUT" gives -o and
    --output."""
    options = []
    block = help_text.split("Options", 1)[1] if "Options" in help_text else ""
    for line in block.splitlines():
        match = re.match(r"\s+(-[-\w]+(?:, -[-\w]+)*)", line)
        if match:
            options += match.group(1).split(", ")
    return options


def plain(roff):
    """The page's text with roff's escapes for minus and quotes undone, macros left as words."""
    return roff.replace("\\-", "-").replace("\\(dq", '"')


class ManualTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MANUAL, encoding="utf-8") as f:
            cls.page = plain(f.read())
        cls.overview = run("--help")
        commands = cls.overview.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
        cls.commands = [line.split()[0] for line in commands.splitlines()]
        # The page's command sections: ".SS name ..." up to the next section.
        cls.sections = {}
        for match in re.finditer(r"^\.SS (\S+)(.*?)(?=^\.S[SH] )", cls.page, re.M | re.S):
            cls.sections[match.group(1)] = match.group(0)

    def test_help_lists_the_commands(self):
        self.assertIn("info", self.commands)
        self.assertIn("make", self.commands)

    def test_every_command_has_a_section_with_its_options_and_an_example(self):
        for command in self.commands:
            with self.subTest(command=command):
                self.assertIn(command, self.sections, "no .SS section for it")
                section = self.sections[command]
                example = re.search(r"^Examples?:\n\.RS\n\.EX\n(.*?)\.EE", section, re.M | re.S)
                self.assertIsNotNone(example, "no example")
                self.assertRegex(example.group(1), rf"\bgifkit ({command}|help \w+)\b")
                if command == "help":
                    continue
                help_text = run(command, "--help")
                synopsis = help_text.splitlines()[0].removeprefix("usage: gifkit ")
                self.assertEqual(section.splitlines()[0], f".SS {synopsis}")
                for option in listed_options(help_text):
                    self.assertRegex(section, rf"\.(B|BI|BR)\b[^\n]*{re.escape(option)}\b",
                                     f"option {option} is not described")

    def test_no_section_for_a_command_gifkit_does_not_have(self):
        self.assertEqual(sorted(self.sections), sorted(self.commands))

    def test_global_options_and_exit_codes(self):
        options = self.page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
        for option in listed_options(self.overview):
            with self.subTest(option=option):
                self.assertIn(option, options)
        codes = re.search(r"Exit codes: (.*)", self.overview, re.S).group(1)
        exit_status = self.page.split("\n.SH EXIT STATUS\n", 1)[1].split("\n.SH ", 1)[0]
        for code in re.findall(r"(\d+) [a-z]", codes):
            with self.subTest(code=code):
                entry = re.search(rf"^\.TP\n\.B {code}\n(.*?)(?=^\.TP|\Z)", exit_status,
                                  re.M | re.S)
                self.assertIsNotNone(entry, f"exit code {code} is not described")
                self.assertIn("Example:", entry.group(1))

    def test_version_is_the_projects(self):
        self.assertEqual(run("--version"), f"gifkit {VERSION}\n")
        title = re.search(r"^\.TH .*", self.page, re.M).group(0)
        self.assertRegex(title, rf'^\.TH GIFKIT 1 .*"bonus-offer {re.escape(VERSION)}"')

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_formats_without_warnings(self):
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", MANUAL],
                                capture_output=True, text=True, timeout=60,
                                env={**os.environ, "LC_ALL": "C.UTF-8"})
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
