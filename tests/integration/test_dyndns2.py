"""kestrune-update speaking dyndns2 to the scriptable server's dyndns2 mode
over plain http:// on loopback: the exact request, one log line per host
name for every kind of answer, the exit status, and --if-changed never
repeating an update the provider confirmed.
"""

import base64
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    KESTRUNE_UPDATE, SETTINGS_FILE, STATUS, UpdateServer, returned_lines, run_tests, run_update,
    running_at, settings_text, status_lines_after_contacting, update_request, wait_for)

ACCOUNTS = "alice:s3cret\n"
IN_CLEAR = ("The password travels in clear: the server is named with http://, so anyone on "
            "the way can read it.")
CONTACTED = "Contacted successfully, running CGI"
PARSING = "CGI run successfully, parsing return code"
FATAL = "; no automatic updates until the settings change"
TROUBLE = "; the next automatic update waits at least 30 minutes"
ONE = ["home.example.net"]
TWO = ["home.example.net", "office.example.net"]


def dyndns2_settings(hosts, user=b"alice", password=b"s3cret", extra=b""):
    return (settings_text(user=user, password=password) + b"protocol: dyndns2\n"
            + b"hostname: " + ",".join(hosts).encode("ascii") + b"\n" + extra)


def version():
    done = run_update(args=["--version"])
    return done.stdout.split()[-1]


# name, host names, the server's answers, the lines after "parsing" with
# {ip} for the address sent, exit status
ANSWERS = [
    ("GoodForOneName", ONE, [{"body": "good {myip}\n"}], ["home.example.net: updated to {ip}"], 0),
    ("NochgForOneName", ONE, [{"body": "nochg {myip}"}],
     ["home.example.net: already at {ip}, nothing changed"], 0),
    ("TwoNamesBothGood", TWO, [{"body": "good {myip}\r\nnochg {myip}\r\n"}],
     ["home.example.net: updated to {ip}", "office.example.net: already at {ip}, nothing changed"],
     0),
    ("MixedAnswers", TWO, [{"body": "good {myip}\nnohost\n"}],
     ["home.example.net: updated to {ip}",
      "office.example.net: no such host name in this account (\"nohost\")" + FATAL], 1),
    ("BadauthOnceForAll", TWO, [{"body": "badauth\n"}],
     ["home.example.net: wrong user name or password (\"badauth\")" + FATAL,
      "office.example.net: wrong user name or password (\"badauth\")" + FATAL], 1),
    ("Provider911", ONE, [{"body": "911\n"}],
     ["home.example.net: trouble at the provider (\"911\")" + TROUBLE], 1),
    ("ProviderDnserr", ONE, [{"body": "dnserr\n"}],
     ["home.example.net: a DNS error at the provider (\"dnserr\")" + TROUBLE], 1),
    ("GoodWithAnotherAddress", ONE, [{"body": "good 192.0.2.99\n"}],
     ["home.example.net: not updated: the provider answered \"good 192.0.2.99\", which is not "
      "the address sent"], 1),
    ("UnknownWordIsNoSuccess", ONE, [{"body": "goodish {myip}\n"}],
     ["home.example.net: not updated: unknown answer \"goodish {ip}\""], 1),
    ("AnswerCutShort", TWO, [{"body": "good {myip}\n"}],
     ["home.example.net: updated to {ip}",
      "office.example.net: not updated: no answer for this host name"], 1),
]

# Each fatal word: the line says what it means and that updates stop.
FATAL_WORDS = [
    ("!donator", "the request uses a feature this account does not include"),
    ("notfqdn", "not a fully qualified host name"),
    ("nohost", "no such host name in this account"),
    ("numhost", "too many host names in one request"),
    ("abuse", "the provider blocked this host name for abuse"),
    ("badagent", "the provider refuses this client"),
    ("!yours", "this host name belongs to another account"),
    ("!active", "this host name is not active at the provider"),
    ("badsys", "the provider does not take this kind of update"),
]


class Dyndns2Command(unittest.TestCase):

    def run_against(self, hosts, answers, settings=None, args=()):
        with UpdateServer(dyndns2=ACCOUNTS, script=answers) as server:
            done = run_update(settings or dyndns2_settings(hosts),
                              args=[*args, "http://" + server.address])
            return done, server.requests(), server

    def expect_lines(self, done, lines, http_line=PARSING):
        address = running_at(done.stdout)[1]
        self.assertEqual(status_lines_after_contacting(done.stdout),
                         [STATUS + IN_CLEAR, STATUS + CONTACTED, STATUS + http_line,
                          *(STATUS + line.replace("{ip}", address) for line in lines),
                          STATUS + "Done."], done.stdout)

    def test_request_is_exact(self):
        with UpdateServer(dyndns2=ACCOUNTS, script=[{"body": "good {myip}\ngood {myip}\n"}]) \
                as server:
            done = run_update(dyndns2_settings(TWO), args=["http://" + server.address + "/"])
            (request,) = server.requests()
        address = running_at(done.stdout)[1]
        expected = (f"GET /nic/update?hostname=home.example.net,office.example.net&myip={address}"
                    f" HTTP/1.0\r\nHost: {server.address}\r\nUser-Agent: Kestrune/{version()}\r\n"
                    "Authorization: Basic " + base64.b64encode(b"alice:s3cret").decode("ascii")
                    + "\r\n\r\n").encode("ascii")
        self.assertEqual(request, expected)
        self.assertEqual(done.code, 0, done.stdout)

    def test_answers(self):
        for name, hosts, answers, lines, code in ANSWERS:
            with self.subTest(name):
                done, requests, _ = self.run_against(hosts, answers)
                self.expect_lines(done, lines)
                self.assertEqual(done.code, code)
                self.assertEqual(len(requests), 1)

    def test_fatal_words(self):
        for word, meaning in FATAL_WORDS:
            with self.subTest(word):
                done, _, _ = self.run_against(ONE, [{"body": word + "\n"}])
                self.expect_lines(done, [f"home.example.net: {meaning} (\"{word}\"){FATAL}"])
                self.assertEqual(done.code, 1)

    def test_wrong_password_is_http_401(self):
        done, _, _ = self.run_against(ONE, None, dyndns2_settings(ONE, password=b"wrong"))
        self.expect_lines(done, ["home.example.net: wrong user name or password (HTTP error 401)"
                                 + FATAL], "Server returned HTTP error code 401")
        self.assertEqual(done.code, 1)

    def test_unreadable_answers(self):
        cases = [
            ("OverlongLine", "good " + "x" * 300 + "\n",
             "a line of the answer is longer than 256 bytes"),
            ("MoreLinesThanNames", "good {myip}\ngood {myip}\n", "the answer has 2 lines for 1 "
             "host names"),
            ("TooLong", "good {myip}\n" * 600, "the answer is too long (5120 bytes or more)"),
        ]
        for name, body, problem in cases:
            with self.subTest(name):
                done, _, _ = self.run_against(ONE, [{"body": body}])
                self.expect_lines(done, ["home.example.net: not updated: no answer for this "
                                         "host name"], f"The answer cannot be read: {problem}.")
                self.assertEqual(done.code, 1)

    def test_settings_that_cannot_be_sent(self):
        cases = [
            ("NoHostName", settings_text() + b"protocol: dyndns2\n",
             ["Settings: no host name: \"hostname\" names the host names to update."]),
            ("BadHostName", dyndns2_settings(["home.example.net", "bad_name"]),
             ["Settings: hostname: \"bad_name\" is not a host name."]),
            ("TooManyNames", dyndns2_settings([f"h{n}.example.net" for n in range(21)]),
             ["Settings: hostname: 21 host names, at most 20 fit in one request."]),
            ("ColonInUserName", dyndns2_settings(ONE, user=b"al:ice"),
             ["Settings: the user name contains \":\", which basic authentication cannot "
              "carry."]),
            ("PathWithoutSlash", dyndns2_settings(ONE, extra=b"updatepath: nic/update\n"),
             ["Settings: updatepath: \"nic/update\" is not a path (it starts with \"/\", at "
              "most 200 characters)."]),
            ("UnknownProtocol", settings_text() + b"protocol: dyndns3\n",
             ["The protocol \"dyndns3\" in morvath.ini is none this client speaks (it speaks "
              "dyndns2), so nothing is sent."]),
        ]
        for name, settings, lines in cases:
            with self.subTest(name):
                done, requests, _ = self.run_against(ONE, None, settings)
                self.assertEqual(requests, [])
                after_user = done.stdout.split(STATUS + "Username  : ", 1)[1].splitlines()[1:]
                expected = [STATUS + line for line in lines]
                if name != "UnknownProtocol":
                    expected.append(STATUS + "Nothing is sent until morvath.ini is put right.")
                self.assertEqual(after_user, expected + [STATUS + "Done."], done.stdout)
                self.assertEqual(done.code, 1)

    def test_update_path_is_the_providers(self):
        with UpdateServer(dyndns2=ACCOUNTS, path="/v3/update") as server:
            done = run_update(dyndns2_settings(ONE, extra=b"updatepath: /v3/update\n"),
                              args=["http://" + server.address])
            self.assertTrue(server.requests()[0].startswith(b"GET /v3/update?hostname="))
        self.assertEqual(done.code, 0, done.stdout)

    def test_if_changed_never_repeats_a_confirmed_update(self):
        # The provider's own answers: good for a new address, nochg for the
        # same; a second update of the same address would be a nochg.
        with tempfile.TemporaryDirectory() as state, \
                UpdateServer(dyndns2=ACCOUNTS) as server:
            os.environ["XDG_STATE_HOME"] = state
            self.addCleanup(os.environ.pop, "XDG_STATE_HOME")
            server_arg = "http://" + server.address
            first = run_update(dyndns2_settings(TWO), args=["--if-changed", server_arg])
            self.assertEqual(first.code, 0, first.stdout)
            second = run_update(dyndns2_settings(TWO), args=["--if-changed", server_arg])
            self.assertEqual(second.code, 0, second.stdout)
            self.assertIn("nothing sent", second.stdout)
            self.assertEqual(server.count(), 1)
            # Another set of host names is another update.
            third = run_update(dyndns2_settings(ONE), args=["--if-changed", server_arg])
            self.assertEqual(server.count(), 2)
            self.assertIn("already at", third.stdout)
            with open(os.path.join(state, "kestrune", "last-update"), encoding="ascii") as memory:
                self.assertIn("protocol: dyndns2\nhostnames: home.example.net\n", memory.read())

    def test_settings_without_protocol_keep_todays_request_and_lines(self):
        # The new keys alone change nothing: the service's own protocol, as today.
        settings = settings_text() + b"hostname: home.example.net\nupdatepath: /nic/update\n"
        with UpdateServer(accounts=ACCOUNTS) as server:
            done = run_update(settings, args=[server.address])
            address = running_at(done.stdout)[1]
            self.assertEqual(server.requests(),
                             [update_request(b"alice", b"s3cret", address.encode("ascii"))])
        self.assertEqual(status_lines_after_contacting(done.stdout),
                         returned_lines("Updated successfully"))
        self.assertEqual(done.code, 0)


CHECK_EVERY_S = 10
# Long enough for a process to start and make its first check.
START_S = 10.0


class Dyndns2KeepCurrent(unittest.TestCase):
    """kestrune-update --keep-current with checks every 10 seconds."""

    def start(self, server, settings):
        self.work = tempfile.mkdtemp(prefix="kestrune-kc-")
        state = os.path.join(self.work, "state")
        self.settings_path = os.path.join(self.work, SETTINGS_FILE)
        with open(self.settings_path, "wb") as out:
            out.write(settings + f"checkevery: {CHECK_EVERY_S}\n".encode("ascii"))
        self.log = open(os.path.join(self.work, "out.log"), "wb+")
        self.process = subprocess.Popen(
            [KESTRUNE_UPDATE, "--keep-current", "http://" + server.address], cwd=self.work,
            env={**os.environ, "XDG_STATE_HOME": state}, stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.log.close()
        subprocess.run(["rm", "-rf", self.work], check=True)

    def output(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def test_a_confirmed_update_is_not_sent_again(self):
        with UpdateServer(dyndns2=ACCOUNTS) as server:
            self.start(server, dyndns2_settings(TWO))
            wait_for(lambda: server.count() == 1, START_S, "the first update")
            # Two more checks find the same address: a second update would be a nochg.
            time.sleep(2 * CHECK_EVERY_S + 1)
            self.assertEqual(server.count(), 1, self.output())
            self.assertIn(f"{STATUS}home.example.net: updated to ", self.output())

    def test_a_fatal_answer_pauses_until_the_settings_change(self):
        with UpdateServer(dyndns2=ACCOUNTS, script=[{"body": "nohost\n"}]) as server:
            self.start(server, dyndns2_settings(ONE))
            wait_for(lambda: server.count() == 1, START_S, "the first update")
            wait_for(lambda: "No automatic updates" in self.output(), START_S, "the paused line")
            self.assertIn("No automatic updates until morvath.ini changes: the service answered "
                          "\"no such host name in this account (\"nohost\")\".", self.output())
            time.sleep(CHECK_EVERY_S + 1)
            self.assertEqual(server.count(), 1, self.output())
            with open(self.settings_path, "ab") as out:
                out.write(b"hostname: home.example.net\n")
            wait_for(lambda: server.count() == 2, CHECK_EVERY_S + START_S,
                     "an update after the settings changed")


if __name__ == "__main__":
    run_tests()
