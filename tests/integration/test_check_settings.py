"""kestrune-update --check-settings as a process: it explains the settings file in
its own directory, never shows the password and never contacts the server it is
given."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    UpdateServer, answer_case, check_environment, reply_page, run_tests, run_update,
    settings_text)

# Random-looking, so that no four characters of it occur in the output by chance.
PASSWORD = b"Qz8-Vw3_Kd5.Jx2"
WINDOW = 4


def setUpModule():
    check_environment()


def mistaken_name(work):
    with open(os.path.join(work, "morvath.ini.txt"), "wb") as out:
        out.write(settings_text(password=PASSWORD))


class CheckSettings(unittest.TestCase):
    def test_explains_without_contacting_the_server(self):
        # (label, settings file, prepare, status, lines the output must hold)
        cases = [
            ("good file", settings_text(password=PASSWORD), None, 0,
             ["username: \"alice\"", f"password: set, {len(PASSWORD)} characters",
              "Ready: user name and password are set"]),
            ("byte-order mark", b"\xef\xbb\xbf" + settings_text(password=PASSWORD), None, 1,
             ["Line 1 sets nothing: a byte-order mark stands before the key \"username\" "
              "(save the file without one)", "Not ready: no user name"]),
            ("capital key", b"Username: alice\npassword: " + PASSWORD + b"\n", None, 1,
             ["Line 1 sets nothing: keys are lower case, \"Username\" is not \"username\""]),
            ("no blank after the colon", b"username: alice\npassword:" + PASSWORD + b"\n", None,
             0, ["Line 2: no blank after \"password:\", so the first character of the value "
                 "is dropped as the separator",
                 f"password: set, {len(PASSWORD) - 1} characters"]),
            ("trailing blank", b"username: alice\npassword: " + PASSWORD + b" \n", None, 0,
             ["Line 2: the password value ends with 1 blank, which is part of it"]),
            ("password absent", b"username: alice\n", None, 1,
             ["password: not set", "Not ready: no password"]),
            ("mistaken name", None, mistaken_name, 1,
             ["Found \"morvath.ini.txt\" there: the settings file must be named exactly "
              "morvath.ini"]),
        ]
        for label, settings, prepare, status, expected in cases:
            with self.subTest(label):
                with UpdateServer(case=answer_case(reply_page("200 OK", "1015"))) as server:
                    run = run_update(settings, ["--check-settings", server.address],
                                     prepare=prepare)
                    self.assertEqual(server.count(), 0, run.stdout)
                    self.assertEqual(server.exchanges(), 0, server.log())
                self.assertEqual(run.code, status, run.stdout + run.stderr)
                self.assertEqual(run.stderr, "")
                lines = run.stdout.splitlines()
                for line in expected:
                    self.assertIn(line, lines, run.stdout)
                self.assert_password_not_shown(run)

    def test_names_the_file_or_its_directory(self):
        run = run_update(settings_text(), ["--check-settings"])
        first = run.stdout.splitlines()[0]
        self.assertRegex(first, r"\ASettings file: /\S*/kestrune-run-\w+/morvath\.ini\Z")
        run = run_update(None, ["--check-settings"])
        first = run.stdout.splitlines()[0]
        self.assertRegex(first,
                         r"\ANo settings file: there is no morvath\.ini in /\S*/kestrune-run-\w+\Z")

    def test_conflicts_with_the_other_modes(self):
        for args in (["--check-settings", "--if-changed"], ["--keep-current", "--check-settings"]):
            with self.subTest(args):
                run = run_update(settings_text(), args)
                self.assertEqual(run.code, 2)
                self.assertEqual(run.stdout, "")
                self.assertIn(f"conflicting option '{args[1]}'", run.stderr)

    def assert_password_not_shown(self, run):
        text = PASSWORD.decode("ascii")
        for start in range(len(text) - WINDOW + 1):
            piece = text[start:start + WINDOW]
            self.assertNotIn(piece, run.stdout)
            self.assertNotIn(piece, run.stderr)


if __name__ == "__main__":
    run_tests()
