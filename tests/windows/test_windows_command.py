"""kestrune-update.exe under wine against the scriptable update server.

Everything stays on loopback. Needs KESTRUNE_UPDATE_EXE, UPDATE_SERVER and
WINE as wine_command.py says.
"""

import base64
import concurrent.futures
import os
import secrets
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from kestrune_testing import (  # noqa: E402
    STATUS, UpdateServer, answer_case, handshake_never_completes, refusing_address, running_at,
    update_request)
from wine_command import EXE, RUN_TIMEOUT_S, WINE, CommandTestCase  # noqa: E402

# How long the command waits for an unanswered connect: the settings'
# timeout, so that the test need not wait the 21 s it waits without one.
CONNECT_S = 3
CONNECT_TOLERANCE_S = 1.0
# /proc/net/tcp's state of a socket whose SYN is unanswered.
TCP_SYN_SENT = "02"
WATCH_INTERVAL_S = 0.02

USER = b"alice"
PASSWORD = b"s3cret &=?"
SETTINGS = b"username: " + USER + b"\r\npassword: " + PASSWORD + b"\r\n"


def unanswered_sockets(port):
    """Local addresses of this network namespace's sockets that wait for the
    handshake with a port on 127.0.0.1."""
    with open("/proc/net/tcp") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return {row[1] for row in rows
            if row[3] == TCP_SYN_SENT and row[2] == f"0100007F:{port:04X}"}


def handshake_wait(port, known, run):
    """How long a socket other than `known` waited for the handshake with
    `port`, from the first sight of it until it was gone, while `run` lasts;
    None when none was seen. Wine's start-up and exit do not count."""
    first = last = None
    while not run.done():
        if unanswered_sockets(port) - known:
            last = time.monotonic()
            first = first or last
        time.sleep(WATCH_INTERVAL_S)
    return None if first is None else last - first


class CommandUnderWine(CommandTestCase):
    SETTINGS = SETTINGS

    def run_wine(self, *arguments):
        """Runs the command under wine; its exit status and raw standard output."""
        # Files, not pipes: services wine starts on the way inherit the output
        # and would hold a pipe open long after the command has ended.
        out_path = os.path.join(self.temp, "stdout")
        err_path = os.path.join(self.temp, "stderr")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            status = subprocess.run([WINE, EXE, *arguments], cwd=self.work,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=RUN_TIMEOUT_S).returncode
        # What wine itself said, for a failure's message.
        with open(err_path, "rb") as err:
            self.wine_errors = err.read().decode("utf-8", "replace")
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
        self.assertIn(expected, lines,
                      "\n" + self.output + "\nstandard error:\n" + self.wine_errors)

    def local_address(self):
        return running_at(self.output)[1]

    def test_replies_that_update(self):
        # The pieces case makes the command wait for the rest of a reply.
        for case_name in ("success-1015.json", "split-pieces.json"):
            with self.subTest(case_name), UpdateServer(case=case_name) as server:
                status, lines = self.run_command(server.address)
                self.assertEqual(status, 0, self.output)
                self.assert_line(lines, STATUS + "Server returned \"Updated successfully\"")
                self.assert_line(lines, STATUS + "Done.")

                address = self.local_address()
                self.assertFalse(address.startswith("127."), address)
                self.assertNotEqual(address, "0.0.0.0")
                self.assertEqual(server.requests(),
                                 [update_request(USER, PASSWORD, address.encode("ascii"))])

    def test_http_error_is_reported(self):
        with UpdateServer(case="http-404.json") as server:
            status, lines = self.run_command(server.address)
        self.assertEqual(status, 1, self.output)
        self.assert_line(lines, STATUS + "Server returned HTTP error code 404")

    def test_connection_failures(self):
        with refusing_address() as refusing:
            cases = [
                (refusing, STATUS + "Connection failed (Unable to connect (Connection refused))."),
                ("no-such-host.invalid", STATUS + "Connection failed (Unable to get hostname ())."),
            ]
            for server, expected in cases:
                with self.subTest(server):
                    status, lines = self.run_command(server)
                    self.assertEqual(status, 1, self.output)
                    self.assert_line(lines, expected)
                    self.assert_line(lines, STATUS + "Done.")
                    self.assertNotIn("Contacted successfully", self.output)

    def test_unanswered_connect_gives_up_in_time(self):
        self.write_settings(SETTINGS + b"timeout: %d\r\n" % CONNECT_S)
        with handshake_never_completes() as server:
            port = int(server.rsplit(":", 1)[1])
            # The listener's own fillers wait for it too.
            known = unanswered_sockets(port)
            with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
                run = pool.submit(self.run_command, server)
                waited = handshake_wait(port, known, run)
                status, lines = run.result()
        self.assertEqual(status, 1, self.output)
        self.assert_line(lines,
                         STATUS + "Connection failed (Unable to connect (Connection timed out)).")
        self.assert_line(lines, STATUS + "Done.")
        self.assertIsNotNone(waited, "no connect from the command seen\n" + self.output)
        self.assertAlmostEqual(waited, CONNECT_S, delta=CONNECT_TOLERANCE_S)

    def test_check_page_gives_the_address_sent_and_a_private_one_sends_nothing(self):
        header = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
        cases = [
            ("<html><body>Current IP Address: 203.0.113.7</body></html>\r\n",
             [STATUS + "Check page {page} shows 203.0.113.7",
              STATUS + "Running at: "], b"203.0.113.7", 0),
            ("10.1.2.3\r\n",
             [STATUS + "Check page {page} shows 10.1.2.3",
              STATUS + "Address 10.1.2.3 cannot be reached from the Internet: it is a private "
              "address (10.0.0.0/8), used only inside local networks.",
              STATUS + "No usable address found, so the update server is not contacted.",
              STATUS + "Done."], None, 1),
        ]
        for body, expected, sent, code in cases:
            with self.subTest(body), \
                    UpdateServer(case=answer_case(header + body)) as page, \
                    UpdateServer(case="success-1015.json") as server:
                url = f"http://{page.address}/ip"
                self.write_settings(SETTINGS + b"checkip: " + url.encode() + b"\r\n")
                status, lines = self.run_command(server.address)
                self.assertEqual(status, code, self.output)
                # The banner's two lines and the empty line come first.
                self.assertEqual([line[:len(STATUS + "Running at: ")]
                                  if line.startswith(STATUS + "Running at: ") else line
                                  for line in lines[3:3 + len(expected)]],
                                 [line.format(page=url) for line in expected], self.output)
                self.assertEqual(page.requests(),
                                 [f"GET /ip HTTP/1.0\r\nHost: {page.address}\r\n\r\n".encode()])
                if sent is None:
                    self.assertEqual(server.requests(), [])
                else:
                    self.assertEqual(self.local_address(), sent.decode())
                    self.assertEqual(server.requests(), [update_request(USER, PASSWORD, sent)])

    def test_check_settings_explains_the_file_and_never_shows_the_password(self):
        password = b"Qz8-Vw3_Kd5.Jx2"
        # (label, settings file, status, lines the output must hold)
        cases = [
            ("good file", b"username: alice\r\npassword: " + password + b"\r\n", 0,
             ['username: "alice"', f"password: set, {len(password)} characters",
              "Ready: user name and password are set"]),
            ("byte-order mark and a capital key",
             b"\xef\xbb\xbfusername: alice\r\nPassword: " + password + b"\r\n", 1,
             ['Line 1 sets nothing: a byte-order mark stands before the key "username" '
              "(save the file without one)",
              'Line 2 sets nothing: keys are lower case, "Password" is not "password"',
              "Not ready: no user name and no password"]),
        ]
        for label, settings, code, expected in cases:
            with self.subTest(label), UpdateServer(case="success-1015.json") as server:
                self.write_settings(settings)
                status, lines = self.run_command("--check-settings", server.address)
                self.assertEqual(status, code, self.output)
                # The file by its full Windows path.
                self.assertRegex(lines[0], r"\ASettings file: [A-Z]:\\.*\\work\\morvath\.ini\Z")
                for line in expected:
                    self.assert_line(lines, line)
                self.assertEqual(server.requests(), [])
                text = password.decode("ascii")
                for start in range(len(text) - 3):
                    self.assertNotIn(text[start:start + 4], self.output)

    def dyndns2_settings(self, hosts):
        self.write_settings(SETTINGS + b"protocol: dyndns2\r\nhostname: " +
                            ",".join(hosts).encode("ascii") + b"\r\n")

    def test_dyndns2_answers(self):
        hosts = ["home.example.org", "nas.example.org"]
        self.dyndns2_settings(hosts)
        trouble = "; the next automatic update waits at least 30 minutes"
        fatal = "; no automatic updates until the settings change"
        cases = [
            ("BothUpdated", "good {myip}\nnochg {myip}\n",
             ["home.example.org: updated to {ip}",
              "nas.example.org: already at {ip}, nothing changed"], 0),
            ("OneForAll", "badauth\n",
             [f"{host}: wrong user name or password (\"badauth\"){fatal}" for host in hosts], 1),
            ("Mixed", "good {myip}\nnohost\n",
             ["home.example.org: updated to {ip}",
              f"nas.example.org: no such host name in this account (\"nohost\"){fatal}"], 1),
            ("Provider911", "911\n911\n",
             [f"{host}: trouble at the provider (\"911\"){trouble}" for host in hosts], 1),
            ("AnotherAddress", "good 192.0.2.99\ngood {myip}\n",
             ["home.example.org: not updated: the provider answered \"good 192.0.2.99\", which "
              "is not the address sent", "nas.example.org: updated to {ip}"], 1),
            ("UnknownWord", "fine\ngood {myip}\n",
             ["home.example.org: not updated: unknown answer \"fine\"",
              "nas.example.org: updated to {ip}"], 1),
        ]
        for name, body, expected, code in cases:
            with self.subTest(name), UpdateServer(dyndns2="alice:s3cret &=?\n",
                                                  script=[{"body": body}]) as server:
                status, lines = self.run_command("http://" + server.address)
                address = self.local_address()
                for line in expected:
                    self.assert_line(lines, STATUS + line.replace("{ip}", address))
                self.assertEqual(status, code, self.output)
                (request,) = server.requests()
                self.assertIn(b"\r\nAuthorization: Basic " +
                              base64.b64encode(USER + b":" + PASSWORD) + b"\r\n", request)
                self.assertTrue(request.startswith(
                    f"GET /nic/update?hostname={','.join(hosts)}&myip={address} HTTP/1.0\r\n"
                    .encode("ascii")), request)
        with self.subTest("WrongPassword"), UpdateServer(dyndns2="alice:other\n") as server:
            status, lines = self.run_command("http://" + server.address)
            self.assert_line(lines, STATUS + "Server returned HTTP error code 401")
            self.assertEqual(status, 1, self.output)

    def test_dyndns2_confirmed_update_is_not_sent_again(self):
        # Host names of this run alone: the wine prefix keeps what earlier
        # runs confirmed.
        hosts = [f"h{secrets.token_hex(4)}.example.org"]
        self.dyndns2_settings(hosts)
        with UpdateServer(dyndns2="alice:s3cret &=?\n") as server:
            status, lines = self.run_command("--if-changed", "http://" + server.address)
            self.assertEqual(status, 0, self.output)
            self.assert_line(lines, f"{STATUS}{hosts[0]}: updated to {self.local_address()}")
            status, lines = self.run_command("--if-changed", "http://" + server.address)
            self.assertEqual(status, 0, self.output)
            self.assertIn("nothing sent", self.output)
            self.assertEqual(server.count(), 1)

    def test_options_reach_the_command(self):
        status, output = self.run_wine("--version")
        self.assertEqual(status, 0)
        self.assertRegex(output, rb"^kestrune-update \d+\.\d+\.\d+\r?\n$")


if __name__ == "__main__":
    unittest.main()
