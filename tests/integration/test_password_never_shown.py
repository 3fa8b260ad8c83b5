"""The password never shows in what kestrune-update prints, on any path.

Each path runs with a sentinel password; neither the password nor its
percent-encoded form, nor any six characters in a row of either, may appear
on standard output or standard error. Where the server can tell, the test
also checks the password really was sent, so that no path passes for
having had no password to leak.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    STATUS, WITHOUT_NETWORK, UpdateServer, answer_case, can_run_without_network,
    check_environment, percent_encoded, query_field, refusing_address, reply_page, run_tests,
    run_update, settings_text)

USER = b"pwcheck"
# Random-looking, so that no six characters of it occur in a log by chance.
PLAIN = b"Qz8-Vw3_Kd5.Jx2~Rb6"
WITH_BLANKS_AND_AMPERSAND = b"Qz8 Vw3&Kd5=Jx2%Rb6 "
# Windows-1252 letters: the log shows them as UTF-8, the query as %XX.
HIGH_BYTES = b"Qz8\xe9Vw3\xfcKd5\xc6Jx2"

WINDOW = 6


def shown_forms(password):
    """Every form in which the password could show up in the output."""
    encoded = percent_encoded(password).decode("ascii")
    return {
        password.decode("cp1252"),  # as the log's Windows-1252 to UTF-8 turns it
        password.decode("latin-1"),
        encoded,
        encoded.lower(),
        password.decode("cp1252").replace(" ", "+"),
    }


def leaks(output, password):
    """The first piece of the password found in output, or None."""
    for form in shown_forms(password):
        for start in range(max(1, len(form) - WINDOW + 1)):
            piece = form[start:start + WINDOW]
            if piece and piece in output:
                return piece
    return None


class PasswordNeverShown(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        check_environment()

    def assert_not_shown(self, run, password):
        for stream, text in (("stdout", run.stdout), ("stderr", run.stderr)):
            piece = leaks(text, password)
            self.assertIsNone(piece, f"{piece!r} of the password is on {stream}:\n{text}")

    def assert_sent(self, server, password):
        requests = server.requests()
        self.assertEqual(len(requests), 1)
        self.assertEqual(query_field(requests[0], b"password"), percent_encoded(password))

    def test_service_paths(self):
        # (label, password in the file, password the service expects,
        #  line end of the settings file, what the run must say)
        cases = [
            ("success", PLAIN, PLAIN, b"\r\n", "Server returned \"Updated successfully\""),
            ("wrong password", PLAIN, b"Other-Password-1", b"\r\n",
             "Server returned \"Incorrect password entered\""),
            ("LF-only settings file", PLAIN, PLAIN, b"\n",
             "Server returned \"Updated successfully\""),
            ("CR-only settings file", PLAIN, PLAIN, b"\r",
             "Server returned \"Updated successfully\""),
            ("password with blanks and &", WITH_BLANKS_AND_AMPERSAND, WITH_BLANKS_AND_AMPERSAND,
             b"\r\n", "Server returned \"Updated successfully\""),
        ]
        for label, password, expected, line_end, outcome in cases:
            with self.subTest(label):
                accounts = (USER + b":" + expected + b"\n").decode("latin-1")
                with UpdateServer(accounts=accounts) as server:
                    run = run_update(settings_text(USER, password, line_end=line_end),
                                     [server.address])
                self.assertIn(STATUS + outcome, run.stdout.splitlines(), run.stdout)
                self.assert_not_shown(run, password)

    def test_scripted_server_paths(self):
        cases = [
            ("HTTP error", answer_case(reply_page("404 Not Found", "404 Not Found")),
             PLAIN, "Server returned HTTP error code 404"),
            ("closes at once", {"read": True, "pieces": [], "then": "close"},
             PLAIN, "Server returned HTTP error code 0"),
            ("unknown result code", answer_case(reply_page("200 OK", "Maintenance")),
             WITH_BLANKS_AND_AMPERSAND,
             "Server returned \"Unknown return code, check for client updates (Maintenance)\""),
            ("Windows-1252 password", answer_case(reply_page("200 OK", "1002")),
             HIGH_BYTES, "Server returned \"Incorrect password entered\""),
        ]
        for label, description, password, outcome in cases:
            with self.subTest(label):
                with UpdateServer(case=description) as server:
                    run = run_update(settings_text(USER, password), [server.address])
                    self.assert_sent(server, password)
                self.assertIn(STATUS + outcome, run.stdout.splitlines(), run.stdout)
                self.assert_not_shown(run, password)

    def test_connection_refused(self):
        with refusing_address() as address:
            run = run_update(settings_text(USER, WITH_BLANKS_AND_AMPERSAND), [address])
        self.assertIn(STATUS + "Connection failed (Unable to connect (Connection refused)).",
                      run.stdout.splitlines(), run.stdout)
        self.assert_not_shown(run, WITH_BLANKS_AND_AMPERSAND)

    def test_unresolvable_server(self):
        if not can_run_without_network():
            self.skipTest("cannot make a network namespace (needs root or user namespaces)")
        run = run_update(settings_text(USER, WITH_BLANKS_AND_AMPERSAND),
                         ["unresolvable.invalid"], prefix=WITHOUT_NETWORK)
        failed = [line for line in run.stdout.splitlines()
                  if line.startswith(STATUS + "Connection failed (Unable to get hostname")]
        self.assertEqual(len(failed), 1, run.stdout)
        self.assert_not_shown(run, WITH_BLANKS_AND_AMPERSAND)


if __name__ == "__main__":
    run_tests()
