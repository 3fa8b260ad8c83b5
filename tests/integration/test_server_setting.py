"""The server in the settings file's "server" line, used when the command line
names none; --check-settings saying which server a run would use and why; and
--help, --version and unknown options of both programs, which print and end
without a window and without asking any server."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))

from kestrune_testing import (  # noqa: E402
    BANNER, KESTRUNE_UPDATE, STATUS, UpdateServer, answer_case, check_environment,
    refusing_address, reply_page, returned_lines, run_tests, run_update, settings_text,
    update_request)

# Set by CTest when the window program is built.
KESTRUNE = os.environ.get("KESTRUNE")
SUCCESS = answer_case(reply_page("200 OK", "1015"))
# Long enough for the window program's first run, had it started one.
WINDOW_RUN_S = 2.5


def setUpModule():
    check_environment()


def with_server(server):
    return settings_text() + b"server: " + server.encode("ascii") + b"\n"


class ServerSetting(unittest.TestCase):
    def test_run_goes_to_the_settings_server_unless_the_argument_names_one(self):
        with UpdateServer(case=SUCCESS) as server, refusing_address() as elsewhere:
            # (label, the file's server, arguments)
            cases = [
                ("no argument: the file's server", server.address, []),
                ("the argument wins", elsewhere, [server.address]),
            ]
            for label, in_file, arguments in cases:
                with self.subTest(label):
                    server.take_requests()
                    run = run_update(with_server(in_file), arguments)
                    self.assertEqual(run.code, 0, run.stdout + run.stderr)
                    self.assertEqual(len(server.take_requests()), 1, run.stdout)
                    self.assertIn(STATUS + "Contacting: " + server.address,
                                  run.stdout.splitlines())

    def test_file_without_the_server_line_runs_as_before(self):
        with UpdateServer(case=SUCCESS) as server:
            run = run_update(settings_text(), [server.address])
            self.assertEqual(run.code, 0, run.stdout + run.stderr)
            lines = run.stdout.splitlines()
            self.assertEqual(lines[:len(BANNER)], BANNER)
            address = lines[len(BANNER)].rpartition(" (")[2].rstrip(")")
            self.assertEqual(lines[len(BANNER) + 1:], [
                STATUS + "Username  : alice", STATUS + "Contacting: " + server.address,
                *returned_lines("Updated successfully")])
            self.assertEqual(server.requests(),
                             [update_request(b"alice", b"s3cret", address.encode("ascii"))])

    def test_check_settings_names_the_server_and_where_it_came_from(self):
        with UpdateServer(case=SUCCESS) as server:
            cases = [
                ("argument", with_server("files.example.net"), ["192.0.2.9"],
                 "server: \"192.0.2.9\", named on the command line"),
                ("settings file", with_server("files.example.net:8080"), [],
                 "server: \"files.example.net:8080\", from the settings file's server line"),
                ("built in", settings_text(), [], "server: \""),
            ]
            for label, settings, arguments, expected in cases:
                with self.subTest(label):
                    run = run_update(settings, ["--check-settings", *arguments])
                    self.assertEqual(run.code, 0, run.stdout + run.stderr)
                    server_lines = [line for line in run.stdout.splitlines()
                                    if line.startswith("server: ")]
                    self.assertEqual(len(server_lines), 1, run.stdout)
                    self.assertTrue(server_lines[0].startswith(expected), run.stdout)
                    if label == "built in":
                        self.assertTrue(server_lines[0].endswith(", built in"), run.stdout)
            self.assertEqual(server.count(), 0)


class Options(unittest.TestCase):
    """Both programs, with a settings file that names a live server: any run
    they started would show up there."""

    def run_program(self, program, arguments, work):
        environment = dict(os.environ)
        # No display to open a window on: help must need none.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            environment.pop(name, None)
        started = time.monotonic()
        done = subprocess.run([program, *arguments], cwd=work, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return done, time.monotonic() - started

    def test_help_version_and_unknown_options(self):
        programs = [("kestrune-update", KESTRUNE_UPDATE)]
        if KESTRUNE:
            programs.append(("kestrune", KESTRUNE))
        # (label, arguments, status, what standard output starts with, standard error holds)
        cases = [
            ("help", ["--help"], 0, "Usage: {name} [OPTION]... [SERVER[:PORT]]\n", ""),
            ("help after a server", ["members.example.net", "--help"], 0, "Usage: {name} ", ""),
            ("version", ["--version"], 0, "{name} ", ""),
            ("unknown option", ["--bogus"], 2, "",
             "{name}: unknown option '--bogus'\nTry '{name} --help' for more information.\n"),
        ]
        with UpdateServer(case=SUCCESS) as server, \
                tempfile.TemporaryDirectory(prefix="kestrune-options-") as work:
            with open(os.path.join(work, "morvath.ini"), "wb") as out:
                out.write(with_server(server.address))
            for name, program in programs:
                for label, arguments, status, stdout, stderr in cases:
                    with self.subTest(f"{name} {label}"):
                        done, _ = self.run_program(program, arguments, work)
                        self.assertEqual(done.returncode, status, done.stderr)
                        self.assertTrue(done.stdout.decode().startswith(stdout.format(name=name)),
                                        done.stdout)
                        self.assertEqual(done.stderr.decode(), stderr.format(name=name))
            time.sleep(WINDOW_RUN_S)
            self.assertEqual(server.count(), 0, server.log())

    def test_version_is_the_projects(self):
        for name, program in [("kestrune-update", KESTRUNE_UPDATE), ("kestrune", KESTRUNE)]:
            if program is None:
                continue
            with self.subTest(name):
                done = subprocess.run([program, "--version"], stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                version = done.stdout.decode().strip().split(" ")[-1]
                self.assertRegex(version, r"^[0-9]+\.[0-9]+\.[0-9]+$")


if __name__ == "__main__":
    run_tests()
