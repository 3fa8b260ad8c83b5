"""kestrune-update.exe under wine over https://: Schannel against lighttpd
(mod_openssl) and the hostile TLS table, the test CA trusted through the
settings key cafile.

Needs KESTRUNE_UPDATE_EXE, UPDATE_SERVER and WINE as wine_command.py says.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from kestrune_testing import STATUS, wait_for  # noqa: E402
from tls_testing import (  # noqa: E402
    ACCOUNTS, PASSWORD, USER, Lighttpd, hostile_cases, pki_in_temp)
from wine_command import EXE, RUN_TIMEOUT_S, WINE, require_programs  # noqa: E402

# Wine's start-up on top of the command's own bounds.
WINE_SLACK_S = 10.0
# The settings' timeout: a stalled handshake ends after it rather than after
# 21 s, with room for Schannel's handshake under wine on a loaded machine.
TIMEOUT_S = 8
SECURE_LINE = re.compile(re.escape(STATUS) + r"Secure connection: TLSv1\.[23], CN=localhost$")


class HttpsUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_programs()
        cls._pki_context = pki_in_temp()
        cls.pki = cls._pki_context.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls._pki_context.__exit__(None, None, None)

    def run_command(self, server):
        """Runs the command in a directory of its own with the test CA as its
        cafile; (exit status, output lines after "Contacting", output)."""
        with tempfile.TemporaryDirectory(prefix="kestrune-wine-tls-") as temp:
            work = os.path.join(temp, "work")
            os.mkdir(work)
            with open(os.path.join(work, "morvath.ini"), "wb") as settings:
                settings.write(b"username: " + USER + b"\r\npassword: " + PASSWORD + b"\r\n"
                               b"cafile: " + self.pki.ca.encode() + b"\r\n"
                               b"timeout: %d\r\n" % TIMEOUT_S)
            out_path = os.path.join(temp, "stdout")
            with open(out_path, "wb") as out, open(os.path.join(temp, "stderr"), "wb") as err:
                status = subprocess.run([WINE, EXE, server], cwd=work, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=err, timeout=RUN_TIMEOUT_S).returncode
            with open(out_path, "rb") as out:
                text = out.read().replace(b"\r\n", b"\n").decode("utf-8")
        lines = text.split("\n")
        after = next(i for i, line in enumerate(lines) if line.startswith(STATUS + "Contacting"))
        return status, [line for line in lines[after + 1:] if line], text

    def test_updates_through_lighttpd_with_the_ca_from_the_cafile(self):
        with Lighttpd(self.pki, ACCOUNTS) as server:
            for host in ("localhost", "127.0.0.1"):
                with self.subTest(host):
                    status, lines, text = self.run_command(f"https://{host}:{server.port}")
                    self.assertRegex(lines[0], SECURE_LINE, text)
                    self.assertEqual(lines[1:], [
                        STATUS + "Contacted successfully, running CGI",
                        STATUS + "CGI run successfully, parsing return code",
                        STATUS + "Server returned \"Updated successfully\"",
                        STATUS + "Done."], text)
                    self.assertEqual(status, 0, text)
                    answered = server.fields()[-1]
                    self.assertEqual(answered["host"], f"{host}:{server.port}")
                    self.assertEqual(answered["fields"]["username"].encode("latin-1"), USER)
                    self.assertEqual(answered["fields"]["password"].encode("latin-1"), PASSWORD)

    def test_each_hostile_server_gets_its_line_and_no_request(self):
        def run_case(name, make_server, pattern, tls_logged, max_s):
            with make_server() as server:
                port = server.address.rpartition(":")[2]
                status, lines, text = self.run_command(f"https://localhost:{port}")
                if tls_logged:
                    # Schannel's certificate is checked once the handshake is done,
                    # so the server may see a handshake and then nothing at all.
                    wait_for(lambda: "TLS handshake failed" in server.log()
                             or "received 0 bytes" in server.log(), WINE_SLACK_S,
                             "the server's note of the connection")
                requests = [r for r in server.requests() if b"GET" in r or b"password" in r]
                return name, status, lines, text, requests, pattern

        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            results = list(pool.map(lambda c: run_case(*c),
                                    hostile_cases(self.pki, connect_s=TIMEOUT_S)))
        for name, status, lines, text, requests, pattern in results:
            with self.subTest(name):
                self.assertEqual(len(lines), 2, text)
                self.assertRegex(lines[0], "^" + re.escape(STATUS + "Connection failed (")
                                 + pattern + re.escape(").") + "$")
                self.assertEqual(lines[1], STATUS + "Done.")
                self.assertEqual(status, 1)
                self.assertEqual(requests, [])


if __name__ == "__main__":
    unittest.main()
