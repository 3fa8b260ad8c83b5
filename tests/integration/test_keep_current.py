"""kestrune-update --keep-current and --if-changed in a network namespace the
test makes (needs root): the command against the update service on the
namespace's loopback, its address on a dummy interface the test changes.

A first check sends, checks with the same address send nothing, a new
address is sent within seconds, a restart sends nothing, a fatal answer
stops the automatic updates until the settings file changes, and a server
that refuses or fails is not asked again for a minute. A check without an
address sends nothing; two commands of one user send one update for one
change; flapping addresses cost at most one update an interval; the wall
clock stepped back or forward stops no check; a memory file that cannot
be written is told once per run.
"""

import os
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
    KESTRUNE_UPDATE, SETTINGS_FILE, STATUS, UpdateServer, answer_case, query_field,
    reply_page, require_network_namespaces, run_tests, settings_text, wait_for)
from netns import NetworkNamespace  # noqa: E402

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
CHECK_LINE = STATUS + "Check: "
KEEPING_LINE = STATUS + "Keeping the local address useip# 0 current for alice at "
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def setUpModule():
    require_network_namespaces()


def keep_current_settings(password=b"s3cret"):
    return settings_text(password=password) + f"checkevery: {CHECK_EVERY_S}\n".encode("ascii")


class KeepCurrent(unittest.TestCase):
    """Each test in a namespace of its own, with one dummy interface."""

    def setUp(self):
        self.namespace = NetworkNamespace("kestrune-kc")
        self.addCleanup(self.namespace.delete)
        self.prefix = self.namespace.prefix
        self.namespace.add_address_link("d0", f"{FIRST_ADDRESS}/24")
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
        return self.namespace.ip(*args)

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

    def command(self, *args, environment=()):
        env = dict(os.environ, XDG_STATE_HOME=self.state_home)
        return [*self.prefix, "env", f"XDG_STATE_HOME={self.state_home}", *environment,
                KESTRUNE_UPDATE, *args], env

    def start(self, *args, environment=()):
        command, env = self.command("--keep-current", *args, environment=environment)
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

    def wait_for_check(self, output, decision, timeout, count=1):
        """Waits until `count` checks have told (with --verbose) the decision
        that starts with `decision`; what a check decides, it says before it
        sends anything, so no request can follow a decision to send nothing."""
        wait_for(lambda: output.count(CHECK_LINE + decision) >= count, timeout,
                 f"a check that says \"{decision}\"")

    def sent_address(self, server, number):
        return query_field(server.requests()[number - 1], b"ipaddress").decode("ascii")

    def test_the_name_follows_the_address_and_nothing_is_sent_twice(self):
        server = self.service()
        self.write_settings(keep_current_settings())
        process = self.start("--verbose", server.address)
        output = OutputLines(process)
        wait_for(lambda: server.count() == 1, START_S, "the first check's request")
        self.assertEqual(self.sent_address(server, 1), FIRST_ADDRESS)
        server.wait_answered(1, START_S)

        changed = time.monotonic()
        self.move_address(FIRST_ADDRESS, SECOND_ADDRESS)
        wait_for(lambda: server.count() == 2, START_S, "a request for the new address")
        self.assertLess(time.monotonic() - changed, ADDRESS_FOLLOWED_S)
        self.assertEqual(self.sent_address(server, 2), SECOND_ADDRESS)
        server.wait_answered(2, START_S)
        # The next interval's check finds the address confirmed.
        self.wait_for_check(output, SECOND_ADDRESS + " is confirmed, nothing to send.",
                            CHECK_EVERY_S + START_S)
        self.assertEqual(server.count(), 2)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(STOP_S), 0)
        output.join()
        self.assertEqual(output.count(BANNER), 2, "\n".join(output.lines))

        # What the service confirmed is the owner's alone, and holds no password.
        memory = os.path.join(self.state_home, "kestrune", "last-update")
        self.assertEqual(stat.S_IMODE(os.stat(memory).st_mode), 0o600)
        with open(memory, "rb") as record:
            text = record.read()
        self.assertIn(SECOND_ADDRESS.encode("ascii"), text)
        self.assertNotIn(b"s3cret", text)

        # A restart with the address unchanged sends nothing, and neither
        # does a check on demand.
        process = self.start("--verbose", server.address)
        output = OutputLines(process)
        self.wait_for_check(output, SECOND_ADDRESS + " is confirmed, nothing to send.", START_S)
        self.assertEqual(server.count(), 2)
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(STOP_S), 0)
        output.join()
        [line, check] = output.lines
        self.assertTrue(line.startswith(KEEPING_LINE + server.address + ", checking every 10 s; "
                                        + SECOND_ADDRESS + " confirmed since "), line)
        self.assertEqual(check, CHECK_LINE + SECOND_ADDRESS + " is confirmed, nothing to send.")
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
        process = self.start("--verbose", server.address)
        output = OutputLines(process)
        wait_for(lambda: server.count() == 1, START_S, "the first check's request")
        server.wait_answered(1, START_S)
        self.move_address(FIRST_ADDRESS, SECOND_ADDRESS)
        self.wait_for_check(output, SECOND_ADDRESS + " found, automatic updates are paused.",
                            START_S)
        self.assertEqual(server.count(), 1)

        self.write_settings(keep_current_settings())
        wait_for(lambda: server.count() == 2, CHECK_EVERY_S + START_S,
                 "a request once the settings changed")
        self.assertEqual(self.sent_address(server, 2), SECOND_ADDRESS)
        server.wait_answered(2, START_S)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(STOP_S), 0)
        output.join()
        self.assertIn(STATUS + "No automatic updates until morvath.ini changes: the service "
                      'answered "Incorrect password entered".', output.lines)
        self.assertIn(STATUS + 'Server returned "Updated successfully"', output.lines)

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
                process = self.start("--verbose", address)
                output = OutputLines(process)
                wait_for(lambda: output.count(BANNER) == 1, START_S, "the first check's run")
                wait_for(lambda: output.count(STATUS + "Done.") == 1, START_S, "its end")
                # Even a new address waits for the retry.
                self.move_address(FIRST_ADDRESS, SECOND_ADDRESS)
                self.wait_for_check(output, SECOND_ADDRESS + " found, trying again at ", START_S)
                self.assertEqual(output.count(BANNER), 1, "\n".join(output.lines))
                process.send_signal(signal.SIGTERM)
                self.assertEqual(process.wait(STOP_S), 0)
                output.join()
                self.assertIn(STATUS + line, output.lines)
                self.move_address(SECOND_ADDRESS, FIRST_ADDRESS)


    # What a command left running for weeks meets: addresses that go or
    # flap, a second program of the same user, a clock that is stepped, a
    # memory file that cannot be written.

    def test_a_check_without_an_address_sends_nothing(self):
        server = self.service()
        self.write_settings(keep_current_settings())
        process = self.start("--verbose", server.address)
        output = OutputLines(process)
        wait_for(lambda: server.count() == 1, START_S, "the first check's request")
        server.wait_answered(1, START_S)
        self.in_namespace("addr", "del", f"{FIRST_ADDRESS}/24", "dev", "d0")
        # The check the change brings, and the interval's after it, each
        # decide to send nothing.
        wait_for(lambda: output.count(CHECK_LINE + "no usable address") >= 2,
                 CHECK_EVERY_S + START_S, "two checks without an address")
        self.assertEqual(server.count(), 1)
        # Nor does the timer's --if-changed run; it fails, saying why.
        once = self.run_once("--if-changed", server.address)
        self.assertEqual(once.returncode, 1, once.stdout + once.stderr)
        self.assertIn(b"Check: no usable address, nothing sent.", once.stdout)
        self.assertEqual(server.count(), 1)
        self.in_namespace("addr", "add", f"{SECOND_ADDRESS}/24", "dev", "d0")
        wait_for(lambda: server.count() == 2, START_S, "a request for the new address")
        self.assertEqual(self.sent_address(server, 2), SECOND_ADDRESS)
        self.stop(process)
        self.assertNotIn("0.0.0.0", "".join(query_field(request, b"ipaddress").decode()
                                            for request in server.requests()))

    def test_two_programs_of_one_user_send_one_update_for_one_change(self):
        server = self.service()
        self.write_settings(keep_current_settings())
        first = self.start("--verbose", server.address)
        first_output = OutputLines(first)
        wait_for(lambda: server.count() == 1, START_S, "the first check's request")
        server.wait_answered(1, START_S)
        second = self.start("--verbose", server.address)
        second_output = OutputLines(second)
        wait_for(lambda: second_output.count(CHECK_LINE + FIRST_ADDRESS + " is confirmed") == 1,
                 START_S, "the second program's first check")
        def both(prefix):
            return first_output.count(prefix) + second_output.count(prefix)

        # Both check the change at once; one sends, and the other, which
        # waited for the lock, finds it confirmed. The second change may
        # wait for the ten seconds that keep change checks apart.
        for number, (old, new) in enumerate(((FIRST_ADDRESS, SECOND_ADDRESS),
                                             (SECOND_ADDRESS, FIRST_ADDRESS)), start=2):
            sending = CHECK_LINE + new + " is not confirmed, sending it."
            checks, sent = both(CHECK_LINE + new), both(sending)
            self.move_address(old, new)
            wait_for(lambda: server.count() == number, CHECK_EVERY_S + START_S,
                     "a request for the new address")
            server.wait_answered(number, START_S)
            wait_for(lambda: both(CHECK_LINE + new) >= checks + 2, START_S,
                     "both programs' checks of the new address")
            # Each check says what it decided before it sends: one decided to.
            self.assertEqual(both(sending), sent + 1)
            self.assertEqual(server.count(), number)
            self.assertEqual(self.sent_address(server, number), new)
        self.stop(first)
        self.stop(second)

    def test_flapping_addresses_cost_at_most_one_update_an_interval(self):
        server = self.service()
        self.write_settings(keep_current_settings())
        process = self.start(server.address)
        wait_for(lambda: server.count() == 1, START_S, "the first check's request")
        server.wait_answered(1, START_S)
        # Flips for 30 s, dozens a second, in batches ip reads at once.
        batch = os.path.join(self.work, "flips")
        with open(batch, "w", encoding="ascii") as flips:
            for _ in range(20):
                flips.write(f"addr del {FIRST_ADDRESS}/24 dev d0\n"
                            f"addr add {SECOND_ADDRESS}/24 dev d0\n"
                            f"addr del {SECOND_ADDRESS}/24 dev d0\n"
                            f"addr add {FIRST_ADDRESS}/24 dev d0\n")
        flipping = 30
        flips = 0
        started = time.monotonic()
        while time.monotonic() - started < flipping:
            self.in_namespace("-batch", batch)
            flips += 40
            time.sleep(0.2)
        elapsed = time.monotonic() - started
        self.assertGreater(flips, 2000)
        output = self.stop(process)
        # Each update is one request; a check that finds the address it
        # already confirmed sends nothing.
        self.assertLessEqual(server.count() - 1, elapsed / CHECK_EVERY_S + 1, output)

    def test_a_stepped_wall_clock_stops_no_check(self):
        if not os.path.exists(LIBFAKETIME):
            self.skipTest("libfaketime is not installed")
        server = self.service()
        self.write_settings(keep_current_settings())
        offset = os.path.join(self.work, "faketime")
        with open(offset, "w", encoding="ascii") as out:
            out.write("+0\n")
        # AddressSanitizer's build wants its runtime first among the
        # libraries; the preloaded clock comes before it, harmlessly.
        asan = ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0")))
        environment = (f"LD_PRELOAD={LIBFAKETIME}", f"FAKETIME_TIMESTAMP_FILE={offset}",
                       "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                       f"ASAN_OPTIONS={asan}")
        process = self.start("--verbose", server.address, environment=environment)
        output = OutputLines(process)
        wait_for(lambda: server.count() == 1, START_S, "the first check's request")
        server.wait_answered(1, START_S)
        for step in ("-1h", "+30d", "+0"):
            with self.subTest(step):
                with open(offset, "w", encoding="ascii") as out:
                    out.write(step + "\n")
                checks = output.count(CHECK_LINE)
                # The interval's checks go on: a wait measured by the wall
                # clock would have put the next one an hour or a month away.
                wait_for(lambda: output.count(CHECK_LINE) > checks, CHECK_EVERY_S + 3,
                         "a check after the step")
        # Thirty days on, the confirmation was renewed once; back again, its
        # time lies ahead and counts as now: nothing more is sent.
        self.assertEqual(server.count(), 2, "\n".join(output.lines))
        checks = output.count(CHECK_LINE + FIRST_ADDRESS + " is confirmed")
        wait_for(lambda: output.count(CHECK_LINE + FIRST_ADDRESS + " is confirmed") > checks,
                 CHECK_EVERY_S + 3, "a check that finds the address confirmed")
        self.assertEqual(server.count(), 2)
        self.stop(process)

    def test_a_memory_file_that_cannot_be_written_is_told_once_per_run(self):
        server = self.service()
        self.write_settings(settings_text())
        memory = os.path.join(self.state_home, "kestrune", "last-update")
        full = os.path.join(self.work, "full")
        os.makedirs(full)
        # A file system with no room left for the new file.
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", full], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", full], check=False)
        try:
            with open(os.path.join(full, "filler"), "wb") as filler:
                filler.write(b"x" * 8192)
        except OSError:
            pass
        cases = (("a directory in its place", self.state_home, "Is a directory"),
                 ("a full file system", full, "No space left on device"))
        os.makedirs(memory)
        for name, state_home, reason in cases:
            with subTest_and_state(self, name, state_home):
                place = os.path.join(state_home, "kestrune", "last-update")
                for number in (1, 2):
                    count = server.count()
                    once = self.run_once("--if-changed", server.address)
                    self.assertEqual(once.returncode, 0, once.stdout + once.stderr)
                    self.assertEqual(once.stderr.decode("utf-8"),
                                     f"kestrune-update: Cannot remember the confirmed update in "
                                     f"{place}: {reason}\n")
                    # Nothing was remembered: the next run sends again.
                    self.assertEqual(server.count(), count + 1)


class subTest_and_state:
    """A subtest whose runs keep their memory file under `state_home`."""

    def __init__(self, test, name, state_home):
        self.test, self.name, self.state_home = test, name, state_home

    def __enter__(self):
        self.saved = self.test.state_home
        self.test.state_home = self.state_home
        self.context = self.test.subTest(self.name)
        return self.context.__enter__()

    def __exit__(self, *exc):
        self.test.state_home = self.saved
        return self.context.__exit__(*exc)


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
