"""The desktop entry's Exec line run as a desktop's launcher runs it: read
by freedesktop.org's rules for desktop entries' strings and quoting, with a
stand-in kestrune on PATH that reports where it was started and with what."""

import os
import subprocess
import sys
import tempfile
import unittest

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
from kestrune_testing import run_tests  # noqa: E402

DESKTOP_ENTRY = os.path.join(_ROOT, "packaging", "kestrune.desktop")
SETTINGS_ENTRY = os.path.join(_ROOT, "packaging", "kestrune-settings.desktop")
# Characters an argument may hold only inside double quotes.
RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")
# Inside double quotes, a backslash escapes only these.
QUOTED_ESCAPES = set("\"`$\\")
STRING_ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
FAKE_KESTRUNE = """#!/bin/sh
pwd >"$REPORT"
for argument in "$@"; do printf '%s\\n' "$argument" >>"$REPORT"; done
"""


def entry_value(path, key):
    """A key's value in the [Desktop Entry] group, string escapes undone."""
    group = None
    with open(path, encoding="utf-8") as entry:
        for line in entry.read().splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.split("=", 1)[0].strip() == key:
                raw = line.split("=", 1)[1].lstrip()
                value, i = "", 0
                while i < len(raw):
                    if raw[i] == "\\" and i + 1 < len(raw) and raw[i + 1] in STRING_ESCAPES:
                        value += STRING_ESCAPES[raw[i + 1]]
                        i += 2
                    else:
                        value += raw[i]
                        i += 1
                return value
    raise KeyError(key)


def exec_arguments(value):
    """The program and its arguments: blanks separate them; a double-quoted
    argument may hold reserved characters, with ", `, $ and \\ escaped by a
    backslash; field codes are not expected here and are refused."""
    arguments, current, i, started = [], "", 0, False
    while i < len(value):
        char = value[i]
        if char == " ":
            if started:
                arguments.append(current)
            current, started = "", False
        elif char == '"':
            if started:
                raise ValueError(f"a quote inside an argument at {i}: {value!r}")
            started = True
            i += 1
            while value[i] != '"':
                if value[i] == "\\":
                    if value[i + 1] not in QUOTED_ESCAPES:
                        raise ValueError(f"a backslash before {value[i + 1]!r}: {value!r}")
                    i += 1
                elif value[i] in "`$":
                    raise ValueError(f"an unescaped {value[i]!r} in quotes: {value!r}")
                current += value[i]
                i += 1
        elif char in RESERVED:
            raise ValueError(f"an unquoted {char!r}: {value!r}")
        elif char == "%":
            raise ValueError(f"a field code: {value!r}")
        else:
            current += char
            started = True
        i += 1
    if started:
        arguments.append(current)
    return arguments


class DesktopEntry(unittest.TestCase):
    def test_the_window_starts_in_the_settings_directory_or_else_at_home(self):
        # The window asks for the settings first when there are none there.
        cases = [
            ("settings directory", DESKTOP_ENTRY, "home", True, ".config/kestrune",
             ["--first-start"]),
            ("no settings directory", DESKTOP_ENTRY, "home", False, "", ["--first-start"]),
            ("home with a blank", DESKTOP_ENTRY, "my home", True, ".config/kestrune",
             ["--first-start"]),
            ("the settings entry", SETTINGS_ENTRY, "home", True, None, ["--settings"]),
        ]
        for name, entry, home_name, settings_dir, expected, arguments in cases:
            command = exec_arguments(entry_value(entry, "Exec"))
            with self.subTest(name), tempfile.TemporaryDirectory() as temp:
                home = os.path.join(temp, home_name)
                os.makedirs(os.path.join(home, ".config"))
                if settings_dir:
                    os.mkdir(os.path.join(home, ".config", "kestrune"))
                bin_dir = os.path.join(temp, "bin")
                os.mkdir(bin_dir)
                with open(os.path.join(bin_dir, "kestrune"), "w") as fake:
                    fake.write(FAKE_KESTRUNE)
                os.chmod(os.path.join(bin_dir, "kestrune"), 0o755)
                report = os.path.join(temp, "report")
                # A launcher's own working directory is its business: not home.
                status = subprocess.run(
                    command, cwd="/", timeout=30,
                    env={"PATH": bin_dir + os.pathsep + os.environ["PATH"], "HOME": home,
                         "REPORT": report}).returncode
                self.assertEqual(status, 0)
                with open(report) as lines:
                    # The settings dialog finds its file by the home, not
                    # by where it starts.
                    where = "/" if expected is None else os.path.join(home, expected).rstrip("/")
                    self.assertEqual(lines.read().splitlines(), [where, *arguments])


if __name__ == "__main__":
    run_tests()
