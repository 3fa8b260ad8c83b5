"""kestrune-update --keep-current and --if-changed in a network namespace the
test makes (needs root): the command against the update service on the
namespace's loopback, its address on a dummy interface the test changes.

A first check sends, checks with the same address send nothing, a new
address is sent within seconds, a restart sends nothing, a fatal answer
stops the automatic updates until the settings file changes, and a server
that refuses or fails is not asked again for a minute.
"""

import os
import secrets
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    KESTRUNE_UPDATE, SETTINGS_FILE, STATUS, UpdateServer, answer_case, ip, query_field,
    reply_page, require_network_namespaces, run_tests, settings_text, wait_for)

FIRST_ADDRESS = "198.51.100.7"
SECOND_ADDRESS = "198.51.100.8"
ACCOUNTS = "alice:s3cret\n"
CHECK_EVERY_S = 10
# The command notices an address change and checks once the burst settled.
ADDRESS_FOLLOWED_S = 3.0
# Long enough for a process to start and make its first check.
START_S = 10.0
STOP_S = 5.0
BANNER = "MORVATH v0.01"


def setUpModule():
    require_network_namespaces()


def keep_current_settings(password=b"s3cret"):
    return settings_text(password=password) + f"checkevery: {CHECK_EVERY_S}\n".encode("ascii")


class KeepCurrent(unittest.TestCase):
    """Each test in a namespace of its own, with one dummy interface."""

    def setUp(self):
        self.namespace = f"kestrune-kc-{secrets.token_hex(3)}"
        if ip("netns", "add", self.namespace, check=False).returncode != 0:
            self.skipTest("ip netns add failed")
        self.addCleanup(ip, "netns", "del", self.namespace, check=False)
        self.prefix = ["ip", "netns", "exec", self.namespace]
        self.in_namespace("link", "set", "lo", "up")
        # A veth pair with both ends inside where the kernel has no dummy driver.
        if ip("-n", self.namespace, "link", "add", "d0", "type", "dummy", check=False).returncode:
            self.in_namespace("link", "add", "d0", "type", "veth", "peer", "name", "d0p")
            self.in_namespace("link", "set", "d0p", "up")
        self.in_namespace("link", "set", "d0", "up")
        self.in_namespace("addr", "add", f"{FIRST_ADDRESS}/24", "dev", "d0")
        work = tempfile.TemporaryDirectory(prefix="kestrune-keep-current-")
        self.addCleanup(work.cleanup)
        self.work = work.name
        self.state_home = os.path.join(self.work, "state")
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()

    def in_namespace(self, *args):
        return ip("-n", self.namespace, *args)

    def move_address(self, old, new):
        self.in_namespace("addr", "del", f"{old}/24", "dev", "d0")
        self.in_namespace("addr", "add", f"{new}/24", "dev", "d0")

    def write_settings(self, text):
        with open(os.path.join(self.work, SETTINGS_FILE), "wb") as out:
            out.write(text)

    def service(self):
        server = UpdateServer(accounts=ACCOUNTS, prefix=self.prefix)
        self.addCleanup(server.stop)
        return server

    def command(self, *args):
        env = dict(os.environ, XDG_STATE_HOME=self.state_home)
        return [*self.prefix, "env", f"XDG_STATE_HOME={self.state_home}", KESTRUNE_UPDATE,
                *args], env

    def start(self, *args):
        command, env = self.command("--keep-current", *args)
        process = subprocess.Popen(command, cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def run_once(self, *args):
        command, env = self.command(*args)
        return subprocess.run(command, cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)

    def stop(self, process, how=signal.SIGTERM):
        process.send_signal(how)
        self.assertEqual(process.wait(STOP_S), 0)
        return process.stdout.read().decode("utf-8")

    def assert_no_request_within(self, server, count, seconds):
        """No request past `count` comes within `seconds`."""
        with self.assertRaises(TimeoutError):
            wait_for(lambda: server.count() > count, seconds, "a further request")
        self.assertEqual(server.count(), count)

    def sent_address(self, server, number):
        return query_field(server.requests()[number - 1], b"ipaddress").decode("ascii")

    def test_the_name_follows_the_address_and_nothing_is_sent_twice(self):
        server = self.service()
        self.write_settings(keep_current_settings())
        process = self.start(server.address)
        wait_for(lambda: server.count() == 1, START_S, "the first check's request")
        self.assertEqual(self.sent_address(server, 1), FIRST_ADDRESS)
        server.wait_answered(1, START_S)
        # The next interval's check finds the address confirmed.
        self.assert_no_request_within(server, 1, CHECK_EVERY_S + 2)

        changed = time.monotonic()
        self.move_address(FIRST_ADDRESS, SECOND_ADDRESS)
        wait_for(lambda: server.count() == 2, START_S, "a request for the new address")
        self.assertLess(time.monotonic() - changed, ADDRESS_FOLLOWED_S)
        self.assertEqual(self.sent_address(server, 2), SECOND_ADDRESS)
        server.wait_answered(2, START_S)
        self.assert_no_request_within(server, 2, 2)
        output = self.stop(process)
        self.assertEqual(output.count(BANNER), 2, output)

        # What the service confirmed is the owner's alone, and holds no password.
        memory = os.path.join(self.state_home, "kestrune", "last-update")
        self.assertEqual(stat.S_IMODE(os.stat(memory).st_mode), 0o600)
        with open(memory, "rb") as record:
            text = record.read()
        self.assertIn(SECOND_ADDRESS.encode("ascii"), text)
        self.assertNotIn(b"s3cret", text)

        # A restart with the address unchanged sends nothing, and neither
        # does a check on demand.
        process = self.start(server.address)
        self.assert_no_request_within(server, 2, 3)
        self.assertEqual(self.stop(process, signal.SIGINT), "")
        once = self.run_once("--if-changed", server.address)
        self.assertEqual(once.returncode, 0, once.stdout + once.stderr)
        [line] = once.stdout.decode("utf-8").splitlines()
        self.assertTrue(line.startswith(STATUS + SECOND_ADDRESS + " confirmed for alice"), line)
        self.assertEqual(server.count(), 2)

        # Once the address moves, a check on demand sends, with the run's
        # usual lines and status.
        self.move_address(SECOND_ADDRESS, FIRST_ADDRESS)
        once = self.run_once("--if-changed", server.address)
        self.assertEqual(once.returncode, 0, once.stdout + once.stderr)
        self.assertIn(STATUS + 'Server returned "Updated successfully"',
                      once.stdout.decode("utf-8"))
        self.assertEqual(self.sent_address(server, 3), FIRST_ADDRESS)

    def test_a_fatal_answer_stops_automatic_updates_until_the_settings_change(self):
        server = self.service()
        self.write_settings(keep_current_settings(password=b"wrong"))
        process = self.start(server.address)
        wait_for(lambda: server.count() == 1, START_S, "the first check's request")
        server.wait_answered(1, START_S)
        self.move_address(FIRST_ADDRESS, SECOND_ADDRESS)
        self.assert_no_request_within(server, 1, CHECK_EVERY_S + 2)

        self.write_settings(keep_current_settings())
        wait_for(lambda: server.count() == 2, CHECK_EVERY_S + START_S,
                 "a request once the settings changed")
        self.assertEqual(self.sent_address(server, 2), SECOND_ADDRESS)
        server.wait_answered(2, START_S)
        output = self.stop(process)
        self.assertIn(STATUS + "No automatic updates until morvath.ini changes: the service "
                      'answered "Incorrect password entered".', output.splitlines())
        self.assertIn(STATUS + 'Server returned "Updated successfully"', output.splitlines())

    def test_a_failing_server_is_not_asked_again_within_a_minute(self):
        # A refused connection and an HTTP error back off alike. The runs are
        # counted by their banners, which the command prints as it goes.
        failing = UpdateServer(case=answer_case(reply_page("503 Service Unavailable", "")),
                               prefix=self.prefix)
        self.addCleanup(failing.stop)
        cases = (("refused", "127.0.0.1:1", "Connection failed (Unable to connect (Connection "
                  "refused))."),
                 ("HTTP 503", failing.address, "Server returned HTTP error code 503"))
        self.write_settings(keep_current_settings())
        for name, address, line in cases:
            with self.subTest(name):
                process = self.start(address)
                output = OutputLines(process)
                wait_for(lambda: output.count(BANNER) == 1, START_S, "the first check's run")
                wait_for(lambda: output.count(STATUS + "Done.") == 1, START_S, "its end")
                self.move_address(FIRST_ADDRESS, SECOND_ADDRESS)
                # Two intervals' checks and an address change's, and none runs.
                with self.assertRaises(TimeoutError):
                    wait_for(lambda: output.count(BANNER) > 1, 2 * CHECK_EVERY_S + 2,
                             "a second run")
                process.send_signal(signal.SIGTERM)
                self.assertEqual(process.wait(STOP_S), 0)
                output.join()
                self.assertIn(STATUS + line, output.lines)
                self.move_address(SECOND_ADDRESS, FIRST_ADDRESS)


class OutputLines:
    """A process's standard output, line by line as it comes."""

    def __init__(self, process):
        self.lines = []
        self._reader = threading.Thread(target=self._read, args=(process.stdout,), daemon=True)
        self._reader.start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.decode("utf-8").rstrip("\n"))

    def count(self, prefix):
        return sum(1 for line in list(self.lines) if line.startswith(prefix))

    def join(self):
        self._reader.join(STOP_S)


if __name__ == "__main__":
    run_tests()
