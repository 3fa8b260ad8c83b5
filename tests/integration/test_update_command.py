"""kestrune-update as a process, against the scriptable update server on loopback."""

import os
import re
import socket
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    BANNER, SLACK_S, SLOWDOWN, STATUS, WITHOUT_NETWORK, UpdateServer, answer_case,
    can_run_without_network, check_environment, http_error_lines, percent_encoded, query_field,
    refusing_address, reply_page, returned_lines, run_tests, run_update, running_at,
    settings_text, status_lines_after_contacting, update_request)

ACCOUNTS = "alice:s3cret\n"
DOTTED_QUAD = re.compile(r"^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$")


def setUpModule():
    check_environment()


class SuccessfulUpdate(unittest.TestCase):
    def test_log_and_request_are_exact(self):
        with UpdateServer(accounts=ACCOUNTS) as server:
            run = run_update(settings_text(), [server.address])
            requests = server.requests()
        host, address = running_at(run.stdout)
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(run.stderr, "")
        self.assertEqual(run.stdout, "\n".join(BANNER + [
            STATUS + f"Running at: {host} ({address})",
            STATUS + "Username  : alice",
            STATUS + f"Contacting: {server.address}",
            STATUS + "Contacted successfully, running CGI",
            STATUS + "CGI run successfully, parsing return code",
            STATUS + "Server returned \"Updated successfully\"",
            STATUS + "Done.",
        ]) + "\n")
        self.assertEqual(host, socket.gethostname())
        octets = DOTTED_QUAD.match(address)
        self.assertIsNotNone(octets, address)
        # The service must never be told a loopback or link-local address.
        self.assertNotEqual(octets.group(1), "127")
        self.assertNotEqual(octets.group(1, 2), ("169", "254"))
        self.assertEqual(requests, [
            b"GET /cgi-bin/cgi_updateip.exe?username=alice&password=s3cret&ipaddress="
            + address.encode("ascii") + b" HTTP/1.0\r\n\r\n"])

    def test_forms_of_the_server_argument(self):
        with UpdateServer(accounts=ACCOUNTS) as server, refusing_address() as refusing:
            port = server.port
            cases = [
                ("address and port", [f"127.0.0.1:{port}"]),
                ("name from the hosts file", [f"localhost:{port}"]),
                ("after --", ["--", f"127.0.0.1:{port}"]),
                ("the first of two servers", [f"127.0.0.1:{port}", refusing]),
            ]
            for label, args in cases:
                with self.subTest(label):
                    run = run_update(settings_text(), args)
                    self.assertEqual(run.code, 0, run.stdout)
                    shown = next(arg for arg in args if arg != "--")
                    self.assertIn(STATUS + f"Contacting: {shown}\n", run.stdout)
                    self.assertEqual(len(server.take_requests()), 1)


class ResultCodes(unittest.TestCase):
    """Only 1015 and 1017 in a 200 reply count as updated."""

    def test_service_answers(self):
        cases = [
            ("right password", b"alice", b"s3cret", 0, "Updated successfully"),
            ("wrong password", b"alice", b"secret", 1, "Incorrect password entered"),
            ("unknown user", b"mallory", b"s3cret", 1, "Unknown username"),
        ]
        with UpdateServer(accounts=ACCOUNTS) as server:
            for label, user, password, code, description in cases:
                with self.subTest(label):
                    run = run_update(settings_text(user, password), [server.address])
                    self.assertEqual(run.code, code, run.stdout)
                    self.assertEqual(status_lines_after_contacting(run.stdout),
                                     returned_lines(description))

    def test_scripted_answers(self):
        cases = [
            ("record updated", reply_page("200 OK", "1017"), 0,
             returned_lines("Record updated successfully")),
            # A result that sounds good but is not an update.
            ("added to the userbase", reply_page("200 OK", "1008"), 1,
             returned_lines("Successfully added to the userbase")),
            ("code this client does not know", reply_page("200 OK", "1099"), 1,
             returned_lines("Unknown return code, check for client updates (1099)")),
            # The title says updated, but the status is what decides.
            ("404 with an updated title", reply_page("404 Not Found", "1015"), 1,
             http_error_lines(404)),
            ("500", reply_page("500 Internal Server Error", "500"), 1, http_error_lines(500)),
        ]
        for label, reply, code, lines in cases:
            with self.subTest(label), UpdateServer(case=answer_case(reply)) as server:
                run = run_update(settings_text(), [server.address])
                self.assertEqual(run.code, code, run.stdout)
                self.assertEqual(status_lines_after_contacting(run.stdout), lines)
                self.assertEqual(run.stderr, "")


class ReplyTiming(unittest.TestCase):
    def test_reply_in_delayed_pieces_is_put_together(self):
        reply = reply_page("200 OK", "1015", "Updated successfully")
        cut = [0, 3, 12, reply.index("<TI") + 3, reply.index("</TITLE>") - 2, len(reply)]
        # The first piece may come late; the others within the second that
        # follows it.
        delays = [1500, 250, 250, 250, 100]
        case = {"read": True, "then": "close",
                "pieces": [{"delay_ms": delay, "text": reply[start:end]}
                           for delay, start, end in zip(delays, cut, cut[1:])]}
        with UpdateServer(case=case) as server:
            run = run_update(settings_text(), [server.address])
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(status_lines_after_contacting(run.stdout),
                         returned_lines("Updated successfully"))

    def test_silent_server_is_given_up_on(self):
        with UpdateServer(case={"read": True, "pieces": [], "then": "hold"}) as server:
            run = run_update(settings_text(), [server.address])
            requests = server.requests()
        self.assertEqual(run.code, 1, run.stdout)
        self.assertEqual(status_lines_after_contacting(run.stdout), http_error_lines(0))
        self.assertGreaterEqual(run.seconds, 14.0)
        self.assertLessEqual(run.seconds, 13.0 + SLACK_S)
        self.assertEqual(len(requests), 1)

    def test_rest_of_reply_is_waited_for_about_a_second(self):
        # The title would arrive 5 s after the status line: too late.
        case = {"read": True, "then": "hold", "pieces": [
            {"delay_ms": 0, "text": "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"},
            {"delay_ms": 5000, "text": "<HTML><HEAD>\r\n<TITLE>1015</TITLE>\r\n"}]}
        with UpdateServer(case=case) as server:
            run = run_update(settings_text(), [server.address])
        self.assertEqual(run.code, 1, run.stdout)
        self.assertEqual(status_lines_after_contacting(run.stdout),
                         returned_lines("Unknown return code, check for client updates ()"))
        self.assertLess(run.seconds, SLACK_S)

    def test_full_reply_buffer_ends_the_wait(self):
        # 5120 bytes are all the command keeps; it need not wait for the close.
        head = reply_page("200 OK", "1015")
        case = {"read": True, "then": "hold", "pieces": [
            {"delay_ms": 0, "text": head},
            {"delay_ms": 0, "repeat": {"text": "filler ", "count": 2000}}]}
        with UpdateServer(case=case) as server:
            run = run_update(settings_text(), [server.address])
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(status_lines_after_contacting(run.stdout),
                         returned_lines("Updated successfully"))
        self.assertLess(run.seconds, SLACK_S)

    def test_reset_without_reply(self):
        with UpdateServer(case={"read": False, "pieces": [], "then": "reset"}) as server:
            run = run_update(settings_text(), [server.address])
        self.assertEqual(run.code, 1, run.stdout)
        # However soon the reset follows the handshake, the connection stood.
        self.assertEqual(status_lines_after_contacting(run.stdout), http_error_lines(0))
        self.assertLess(run.seconds, 10.0 * SLOWDOWN)


class ConnectionFailures(unittest.TestCase):
    def test_failures_are_reported_and_the_run_ends(self):
        with refusing_address() as refusing:
            cases = [
                ("closed port", refusing, (), "Unable to connect (Connection refused)"),
                ("name that does not resolve", "something.invalid", WITHOUT_NETWORK,
                 "Unable to get hostname ()"),
            ]
            for label, target, prefix, reason in cases:
                with self.subTest(label):
                    if prefix and not can_run_without_network():
                        self.skipTest("cannot make a network namespace (needs root or user "
                                      "namespaces)")
                    run = run_update(settings_text(), [target], prefix=prefix)
                    self.assertEqual(run.code, 1, run.stdout)
                    self.assertEqual(run.stderr, "")
                    self.assertEqual(status_lines_after_contacting(run.stdout),
                                     [STATUS + f"Connection failed ({reason}).", STATUS + "Done."])
                    self.assertIn(STATUS + f"Contacting: {target}\n", run.stdout)


class RequestEncoding(unittest.TestCase):
    """Settings values reach the service byte for byte, whatever they hold."""

    def test_special_passwords_are_accepted_by_the_service(self):
        passwords = {
            "query syntax": "a&b#c+d%e f=g?h/i:j;k",
            "unreserved marks stay": "-._~",
            "blanks at both ends": "  padded ",
            "UTF-8": "p\u00e4ssw\u00f6rd\u20ac\u6f22",
        }
        accounts = "".join(f"user{index}:{password}\n"
                           for index, password in enumerate(passwords.values()))
        with UpdateServer(accounts=accounts) as server:
            for index, (label, password) in enumerate(passwords.items()):
                secret = password.encode("utf-8")
                for line_end in (b"\n", b"\r"):
                    with self.subTest(label, line_end=line_end):
                        user = f"user{index}".encode("ascii")
                        run = run_update(settings_text(user, secret, line_end=line_end),
                                         [server.address])
                        self.assertEqual(run.code, 0, run.stdout)
                        [request] = server.take_requests()
                        self.assertEqual(query_field(request, b"password"),
                                         percent_encoded(secret))

    def test_user_name_bytes_are_shown_as_windows_1252(self):
        # The service sees the bytes; the log shows them as Windows-1252
        # text, as they read on Windows.
        with UpdateServer(case=answer_case(reply_page("200 OK", "1015"))) as server:
            run = run_update(settings_text(b"j\xfcrgen\x80"), [server.address])
            [request] = server.requests()
        self.assertEqual(run.code, 0, run.stdout)
        self.assertIn(STATUS + "Username  : j\u00fcrgen\u20ac\n", run.stdout)
        self.assertEqual(query_field(request, b"username"), b"j%FCrgen%80")

    def test_long_password_arrives_whole(self):
        password = "".join("Ab3&%~ "[index % 7] for index in range(2000)).encode("ascii")
        # The padding line puts the password across the end of the first
        # 4096-byte read of the file.
        settings = b"comment: " + b"x" * 3000 + b"\n" + settings_text(password=password)
        with UpdateServer(accounts="alice:" + password.decode("ascii") + "\n") as server:
            run = run_update(settings, [server.address])
            [request] = server.requests()
        self.assertEqual(run.code, 0, run.stdout)
        host, address = running_at(run.stdout)
        self.assertEqual(request, update_request(b"alice", password, address.encode("ascii")))

    def test_every_line_end_style_is_read(self):
        variants = {
            "LF": settings_text(line_end=b"\n"),
            "CR": settings_text(line_end=b"\r"),
            "CRLF": settings_text(line_end=b"\r\n"),
            "mixed": b"username: alice\r\npassword: s3cret\ruseip#: 0\n",
            "last line unended": b"useip#: 0\r\nusername: alice\r\npassword: s3cret",
            "blank lines between": b"\r\n\r\nusername: alice\n\n\rpassword: s3cret\r\r",
        }
        with UpdateServer(accounts=ACCOUNTS) as server:
            for label, settings in variants.items():
                with self.subTest(label):
                    run = run_update(settings, [server.address])
                    self.assertEqual(run.code, 0, run.stdout)
                    [request] = server.take_requests()
                    _, address = running_at(run.stdout)
                    self.assertEqual(request, update_request(b"alice", b"s3cret",
                                                             address.encode("ascii")))

    def test_without_settings_the_fields_are_empty(self):
        setups = {
            "no file": None,
            "a directory in its place": lambda work: os.mkdir(os.path.join(work, "morvath.ini")),
            # Opening a pipe nobody writes to would wait forever.
            "a pipe in its place": lambda work: os.mkfifo(os.path.join(work, "morvath.ini")),
        }
        with UpdateServer(accounts=ACCOUNTS) as server:
            for label, prepare in setups.items():
                with self.subTest(label):
                    run = run_update(None, [server.address], prepare=prepare)
                    self.assertEqual(run.code, 1, run.stdout)
                    self.assertEqual(run.stderr, "")
                    self.assertIn(STATUS + "Username  : \n", run.stdout)
                    self.assertEqual(status_lines_after_contacting(run.stdout),
                                     returned_lines("Unknown username"))
                    _, address = running_at(run.stdout)
                    [request] = server.take_requests()
                    self.assertEqual(request, update_request(b"", b"", address.encode("ascii")))


class OutputThatFails(unittest.TestCase):
    """The log is a report: output nobody can read costs the report, never the update."""

    def test_run_is_made_once_and_the_failure_told_once(self):
        def gone_reader():
            read_end, write_end = os.pipe()
            os.close(read_end)
            return write_end

        def full_disk():
            return os.open("/dev/full", os.O_WRONLY)

        cases = [
            ("reader gone", gone_reader, [], "Broken pipe", 1),
            ("full disk", full_disk, [], "No space left on device", 1),
            ("help on a full disk", full_disk, ["--help"], "No space left on device", 0),
        ]
        with UpdateServer(accounts=ACCOUNTS) as server:
            for label, open_output, options, reason, requests in cases:
                with self.subTest(label):
                    output = open_output()
                    try:
                        run = run_update(settings_text(), [server.address, *options],
                                         stdout=output)
                    finally:
                        os.close(output)
                    self.assertEqual(run.code, 3, run.stderr)
                    self.assertEqual(
                        run.stderr, f"kestrune-update: cannot write to standard output: {reason}\n")
                    self.assertEqual(len(server.take_requests()), requests)


class SettingsReadFailure(unittest.TestCase):
    def test_unreadable_settings_stop_the_run(self):
        def link_to_unreadable(work):
            # Opens fine, but reading from offset 0 fails with EIO.
            os.symlink("/proc/self/mem", os.path.join(work, "morvath.ini"))

        with UpdateServer(accounts=ACCOUNTS) as server:
            run = run_update(None, [server.address], prepare=link_to_unreadable)
            requests = server.requests()
        self.assertEqual(run.code, 2, run.stdout)
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertIn("morvath.ini", run.stderr)
        self.assertNotIn("Done.", run.stdout)
        self.assertNotIn("Contacting", run.stdout)
        self.assertEqual(requests, [])


class CommandLine(unittest.TestCase):
    def test_help_and_version_contact_no_server(self):
        cases = {
            "--help": r"\AUsage: kestrune-update .*\n",
            "-h": r"\AUsage: kestrune-update .*\n",
            "--version": r"\Akestrune-update \d+\.\d+\.\d+\n\Z",
            "-V": r"\Akestrune-update \d+\.\d+\.\d+\n\Z",
        }
        with UpdateServer(accounts=ACCOUNTS) as server:
            for option, pattern in cases.items():
                with self.subTest(option):
                    # The server comes first, so it is known before the option is seen.
                    run = run_update(settings_text(), [server.address, option])
                    self.assertEqual(run.code, 0)
                    self.assertRegex(run.stdout, pattern)
                    self.assertNotIn(STATUS, run.stdout)
                    self.assertEqual(run.stderr, "")
            self.assertEqual(server.requests(), [])

    def test_unknown_option_is_a_usage_error(self):
        with UpdateServer(accounts=ACCOUNTS) as server:
            for option in ("--bogus", "-x", "--help=yes"):
                with self.subTest(option):
                    run = run_update(settings_text(), [server.address, option])
                    self.assertEqual(run.code, 2)
                    self.assertEqual(run.stdout, "")
                    self.assertIn(f"'{option}'", run.stderr)
            self.assertEqual(server.requests(), [])


if __name__ == "__main__":
    run_tests()
