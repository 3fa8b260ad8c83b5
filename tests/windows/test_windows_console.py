"""kestrune-update.exe's standard output under wine: characters on a
console, the same bytes as ever on a file or a pipe.

Wine gives a program a console when its standard streams are a terminal, so
the command runs under script(1) on a pseudo-terminal of its own; what the
pseudo-terminal carries is UTF-8 of what the console shows. Wine's console
shows code page 437 by default, where the marker's byte 0xFE written as a
byte would show as a square, and UTF-8 bytes as two wrong characters.

Needs KESTRUNE_UPDATE_EXE, UPDATE_SERVER and WINE as wine_command.py says.
"""

import os
import re
import shlex
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from kestrune_testing import STATUS, UpdateServer  # noqa: E402
from wine_command import EXE, RUN_TIMEOUT_S, WINE, CommandTestCase  # noqa: E402

# A terminal's control sequences (wine's console hides and shows the cursor).
CONTROL = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")

# The status lines every run against the server shows, whatever the sink.
DONE = STATUS + "Done."
UPDATED = STATUS + "Server returned \"Updated successfully\""


class ConsoleUnderWine(CommandTestCase):
    SETTINGS = b"username: alice\r\npassword: s3cret\r\n"

    def on_console(self, server):
        """What the console shows of one run, as text, and its exit status."""
        shown_path = os.path.join(self.temp, "console")
        command = shlex.join([WINE, EXE, server.address])
        with open(shown_path, "wb") as shown:
            status = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=self.work,
                                    stdin=subprocess.DEVNULL, stdout=shown,
                                    stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT_S).returncode
        with open(shown_path, "rb") as shown:
            text = shown.read().decode("utf-8")
        return status, CONTROL.sub("", text).replace("\r", "")

    def to_file(self, server):
        path = os.path.join(self.temp, "stdout")
        with open(path, "wb") as out:
            status = subprocess.run([WINE, EXE, server.address], cwd=self.work,
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT_S).returncode
        with open(path, "rb") as out:
            return status, out.read()

    def to_pipe(self, server):
        # Services wine starts on the way may inherit the pipe and hold it
        # open long after the command: read what the command wrote once it
        # has ended, without waiting for the pipe's end.
        process = subprocess.Popen([WINE, EXE, server.address], cwd=self.work,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        try:
            status = process.wait(timeout=RUN_TIMEOUT_S)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        os.set_blocking(process.stdout.fileno(), False)
        data = b""
        while True:
            try:
                piece = os.read(process.stdout.fileno(), 65536)
            except BlockingIOError:
                break
            if not piece:
                break
            data += piece
        process.stdout.close()
        return status, data

    def test_console_shows_the_marker_as_a_character(self):
        with UpdateServer(case="success-1015.json") as server:
            status, shown = self.on_console(server)
        self.assertEqual(status, 0, shown)
        lines = shown.split("\n")
        self.assertIn(UPDATED, lines, shown)
        self.assertIn(DONE, lines, shown)
        # 0xFE as a byte in code page 437, and the marker's UTF-8 as bytes.
        for wrong in ("\u25a0", "\u00c3\u00be"):
            self.assertNotIn(wrong, shown)

    def test_file_and_pipe_get_utf8_lines_ending_in_cr_lf(self):
        for sink in (self.to_file, self.to_pipe):
            with self.subTest(sink.__name__), UpdateServer(case="success-1015.json") as server:
                status, output = sink(server)
                self.assertEqual(status, 0, output)
                self.assertTrue(output.endswith(b"\r\n"), output)
                self.assertNotRegex(output, rb"[^\r]\n", "a line ends in a bare LF")
                lines = output.decode("utf-8").split("\r\n")
                self.assertIn(UPDATED, lines, output)
                self.assertIn(DONE, lines, output)


if __name__ == "__main__":
    unittest.main()
