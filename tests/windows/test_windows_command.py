"""kestrune-update.exe under wine against the scriptable update server.

Everything stays on loopback. Needs KESTRUNE_UPDATE_EXE (the cross-built
command), UPDATE_SERVER (tests/support/update_server.py) and WINE (the wine
loader; "wine64" when unset). WINEPREFIX and WINEDEBUG pass through as set.
"""

import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest

EXE = os.environ.get("KESTRUNE_UPDATE_EXE", "")
SERVER = os.environ.get("UPDATE_SERVER", "")
WINE = os.environ.get("WINE", "wine64")
CASES = os.path.join(os.path.dirname(os.path.abspath(SERVER)), "cases")

# Past the command's own limits (connect, first data, reply), with room for
# wine's start-up.
RUN_TIMEOUT_S = 90

SETTINGS = b"username: alice\r\npassword: s3cret &=?\r\n"
ENCODED_PASSWORD = b"s3cret%20%26%3D%3F"
RUNNING_AT = re.compile(r"^\u00fe Running at: (.*) \((\d+\.\d+\.\d+\.\d+)\)$")


def free_loopback_port():
    """A port on 127.0.0.1 that nothing listens on any more."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class CommandUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in (("KESTRUNE_UPDATE_EXE", EXE), ("UPDATE_SERVER", SERVER)):
            if not value or not os.path.isfile(value):
                raise RuntimeError(f"{name} does not name a file: {value!r}")

    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="kestrune-wine-")
        self.addCleanup(temp.cleanup)
        self.temp = temp.name
        # The command reads its settings from the directory it runs in.
        self.work = os.path.join(self.temp, "work")
        self.record = os.path.join(self.temp, "record")
        os.mkdir(self.work)
        os.mkdir(self.record)
        with open(os.path.join(self.work, "morvath.ini"), "wb") as settings:
            settings.write(SETTINGS)

    def start_server(self, case_name):
        log = open(os.path.join(self.temp, "server.log"), "wb")
        self.addCleanup(log.close)
        server = subprocess.Popen(
            [sys.executable, SERVER, "--host", "127.0.0.1", "--port", "0",
             "--record", self.record, "--case", os.path.join(CASES, case_name)],
            stdout=subprocess.PIPE, stderr=log)
        self.addCleanup(self.stop_server, server)
        line = server.stdout.readline()
        self.assertRegex(line, rb"^\d+\n$", "the update server did not print its port")
        return int(line)

    @staticmethod
    def stop_server(server):
        server.terminate()
        server.wait(10)
        server.stdout.close()

    def run_wine(self, *arguments):
        """Runs the command under wine; its exit status and raw standard output."""
        # Files, not pipes: services wine starts on the way inherit the output
        # and would hold a pipe open long after the command has ended.
        out_path = os.path.join(self.temp, "stdout")
        with open(out_path, "wb") as out, open(os.path.join(self.temp, "stderr"), "wb") as err:
            status = subprocess.run([WINE, EXE, *arguments], cwd=self.work,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=RUN_TIMEOUT_S).returncode
        with open(out_path, "rb") as out:
            return status, out.read()

    def run_command(self, *arguments):
        """Runs the command; its exit status and its output as lines."""
        status, output = self.run_wine(*arguments)
        # The Windows C runtime ends lines with CR LF on a pipe or file.
        text = output.replace(b"\r\n", b"\n").decode("utf-8")
        self.output = text
        return status, text.split("\n")

    def assert_line(self, lines, expected):
        self.assertIn(expected, lines, "\n" + self.output)

    def recorded_requests(self):
        names = sorted(os.listdir(self.record))
        requests = []
        for name in names:
            with open(os.path.join(self.record, name), "rb") as request:
                requests.append(request.read())
        return requests

    def local_address(self, lines):
        for line in lines:
            match = RUNNING_AT.match(line)
            if match:
                return match.group(2)
        self.fail("no 'Running at' line:\n" + self.output)

    def test_replies_that_update(self):
        # The pieces case makes the command wait for the rest of a reply.
        for case_name in ("success-1015.json", "split-pieces.json"):
            with self.subTest(case_name):
                for name in os.listdir(self.record):
                    os.remove(os.path.join(self.record, name))
                port = self.start_server(case_name)
                status, lines = self.run_command(f"127.0.0.1:{port}")
                self.assertEqual(status, 0, self.output)
                self.assert_line(lines, "\u00fe Server returned \"Updated successfully\"")
                self.assert_line(lines, "\u00fe Done.")

                address = self.local_address(lines)
                self.assertFalse(address.startswith("127."), address)
                self.assertNotEqual(address, "0.0.0.0")
                self.assertEqual(self.recorded_requests(), [
                    b"GET /cgi-bin/cgi_updateip.exe?username=alice&password=" + ENCODED_PASSWORD +
                    b"&ipaddress=" + address.encode("ascii") + b" HTTP/1.0\r\n\r\n"])

    def test_http_error_is_reported(self):
        port = self.start_server("http-404.json")
        status, lines = self.run_command(f"127.0.0.1:{port}")
        self.assertEqual(status, 1, self.output)
        self.assert_line(lines, "\u00fe Server returned HTTP error code 404")

    def test_connection_failures(self):
        cases = [
            (f"127.0.0.1:{free_loopback_port()}",
             "\u00fe Connection failed (Unable to connect (Connection refused))."),
            ("no-such-host.invalid",
             "\u00fe Connection failed (Unable to get hostname ())."),
        ]
        for server, expected in cases:
            with self.subTest(server):
                status, lines = self.run_command(server)
                self.assertEqual(status, 1, self.output)
                self.assert_line(lines, expected)
                self.assert_line(lines, "\u00fe Done.")
                self.assertNotIn("Contacted successfully", self.output)

    def test_options_reach_the_command(self):
        status, output = self.run_wine("--version")
        self.assertEqual(status, 0)
        self.assertRegex(output, rb"^kestrune-update \d+\.\d+\.\d+\r?\n$")


if __name__ == "__main__":
    unittest.main()
