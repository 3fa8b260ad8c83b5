"""kestrune-update with checkip: the address from check pages on loopback.

Each page is a scriptable server of its own, and a second one stands in for
the update server, counting the requests that reach it. The cases run side
by side, so the module takes about as long as its slowest case (a page that
never answers, bounded by the wait for the first reply bytes, which the
settings' timeout shortens from 14.25 s to TIMEOUT_S).
"""

import collections
import concurrent.futures
import contextlib
import math
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    SLACK_S, SLOWDOWN, STATUS, UpdateServer, answer_case, check_environment, reply_page,
    returned_lines, run_tests, run_update, running_at, settings_text, update_request)

# Whole seconds, as the settings take them; a slower build gets longer.
TIMEOUT_S = math.ceil(2 * SLOWDOWN)
FIRST_DATA_S = TIMEOUT_S
PAGE_HEADER = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
UPDATED = answer_case(reply_page("200 OK", "1015"))
NO_ADDRESS = "No usable address found, so the update server is not contacted."
NOT_ONE = "does not show exactly one IPv4 address"


def page(body):
    return answer_case(PAGE_HEADER + body)


def shows(address):
    return f"shows {address}"


# pages: the case of each page server, in checkip's order. lines: the status
# lines before "Running at" (or before the end line when nothing is sent),
# each with "{0}", "{1}" ... for the pages' addresses. sent: the address the
# update request carries, or None when no request may come.
Case = collections.namedtuple("Case", "name pages lines sent")

CGNAT = ("cannot be reached from the Internet: it is in 100.64.0.0/10, the range of "
         "carrier-grade NAT: your provider shares one public address among its customers, so "
         "a host name cannot reach this machine.")

CASES = [
    Case("plain address", [page("203.0.113.7\n")],
         ["Check page {0} shows 203.0.113.7"], "203.0.113.7"),
    Case("address inside HTML, twice",
         [page("<html><head><title>Current IP Check</title></head><body>\r\n"
               "Current IP Address: 198.51.100.23<br>(198.51.100.23)</body></html>\r\n")],
         ["Check page {0} shows 198.51.100.23"], "198.51.100.23"),
    Case("two pages that agree", [page("203.0.113.7"), page("IP: 203.0.113.7.")],
         ["Check page {0} shows 203.0.113.7", "Check page {1} shows 203.0.113.7"],
         "203.0.113.7"),
    Case("a page that fails, one that answers",
         [answer_case(reply_page("404 Not Found", "Not Found")), page("203.0.113.7")],
         ["Check page {0} answered with HTTP status 404", "Check page {1} shows 203.0.113.7"],
         "203.0.113.7"),
    Case("two different addresses on one page", [page("203.0.113.7 and 198.51.100.23")],
         [f"Check page {{0}} {NOT_ONE}", "No check page showed an address.", NO_ADDRESS], None),
    Case("two pages that disagree", [page("203.0.113.7"), page("198.51.100.23")],
         ["Check page {0} shows 203.0.113.7", "Check page {1} shows 198.51.100.23",
          "The check pages disagree: {0} shows 203.0.113.7.", NO_ADDRESS], None),
    Case("private address", [page("10.1.2.3")],
         ["Check page {0} shows 10.1.2.3",
          "Address 10.1.2.3 cannot be reached from the Internet: it is a private address "
          "(10.0.0.0/8), used only inside local networks.", NO_ADDRESS], None),
    Case("carrier-grade NAT address", [page("100.72.19.4")],
         ["Check page {0} shows 100.72.19.4", "Address 100.72.19.4 " + CGNAT, NO_ADDRESS],
         None),
    Case("garbage", [answer_case("\xff\xfe\x01 garbage 1.2.3.456 \r\n\r\n")],
         ["Check page {0} answered with HTTP status 0", "No check page showed an address.",
          NO_ADDRESS], None),
    # Only the first 5,120 bytes count: the address after them is never seen.
    Case("address past 5,120 bytes",
         [page("x" * 5200 + " 203.0.113.7\r\n" + "y" * 100000)],
         [f"Check page {{0}} {NOT_ONE}", "No check page showed an address.", NO_ADDRESS],
         None),
    Case("page that accepts and never answers",
         [{"read": True, "pieces": [], "then": "hold"}],
         ["Check page {0} sent no answer", "No check page showed an address.", NO_ADDRESS],
         None),
]

Outcome = collections.namedtuple("Outcome", "run urls page_requests update_requests")


def run_case(case):
    with contextlib.ExitStack() as stack:
        pages = [stack.enter_context(UpdateServer(case=page_case)) for page_case in case.pages]
        update_server = stack.enter_context(UpdateServer(case=UPDATED))
        urls = [f"http://{server.address}/ip" for server in pages]
        settings = (settings_text(timeout=TIMEOUT_S) + b"checkip: " + " ".join(urls).encode()
                    + b"\n")
        run = run_update(settings, [update_server.address])
        return Outcome(run, urls, [server.requests() for server in pages],
                       update_server.requests())


def status_lines_before_running_at(output):
    lines = output.splitlines()
    start = lines.index("") + 1
    end = next((index for index, line in enumerate(lines)
                if line.startswith(STATUS + "Running at: ")), len(lines) - 1)
    return lines[start:end]


class CheckPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        check_environment()
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
            cls.outcomes = {case.name: pool.submit(run_case, case) for case in CASES}

    def test_each_case_reports_its_pages_and_sends_only_a_usable_address(self):
        for case in CASES:
            with self.subTest(case.name):
                outcome = self.outcomes[case.name].result()
                run = outcome.run
                self.assertEqual(status_lines_before_running_at(run.stdout),
                                 [STATUS + line.format(*outcome.urls) for line in case.lines],
                                 run.stdout)
                self.assertLess(run.seconds, FIRST_DATA_S + SLACK_S)
                self.assertEqual(run.stderr, "")
                # Every page is asked once, with one plain GET naming its host.
                for url, requests in zip(outcome.urls, outcome.page_requests):
                    host = url[len("http://"):-len("/ip")]
                    self.assertEqual(requests,
                                     [f"GET /ip HTTP/1.0\r\nHost: {host}\r\n\r\n".encode()])
                if case.sent is None:
                    self.assertEqual(outcome.update_requests, [])
                    self.assertEqual(run.stdout.splitlines()[-1], STATUS + "Done.")
                    self.assertEqual(run.code, 1)
                else:
                    self.assertEqual(outcome.update_requests,
                                     [update_request(b"alice", b"s3cret", case.sent.encode())])
                    self.assertEqual(running_at(run.stdout)[1], case.sent)
                    self.assertTrue(run.stdout.endswith(
                        "\n".join(returned_lines("Updated successfully")) + "\n"), run.stdout)
                    self.assertEqual(run.code, 0)


class CheckIPValues(unittest.TestCase):
    def run_with(self, check_ip):
        with UpdateServer(case=UPDATED) as update_server:
            run = run_update(settings_text() + b"checkip: " + check_ip + b"\n",
                             [update_server.address])
            return run, update_server.requests()

    def test_values_that_name_no_page_send_nothing_and_say_why(self):
        cases = [
            (b"ftp://checkip.example/", "checkip: ftp://checkip.example/ is neither \"router\" "
             "nor an http://HOST[:PORT]/PATH address."),
            (b"checkip.example/ip", "checkip: checkip.example/ip is neither \"router\" nor an "
             "http://HOST[:PORT]/PATH address."),
        ]
        for check_ip, line in cases:
            with self.subTest(check_ip):
                run, requests = self.run_with(check_ip)
                self.assertEqual(status_lines_before_running_at(run.stdout),
                                 [STATUS + line, STATUS + NO_ADDRESS], run.stdout)
                self.assertEqual(requests, [])
                self.assertEqual(run.code, 1)

    def test_without_checkip_the_local_address_is_sent_as_before(self):
        for settings in (settings_text(), settings_text() + b"checkip: \n"):
            with self.subTest(settings), UpdateServer(case=UPDATED) as update_server:
                run = run_update(settings, [update_server.address])
                self.assertEqual(status_lines_before_running_at(run.stdout), [], run.stdout)
                address = running_at(run.stdout)[1].encode()
                self.assertEqual(update_server.requests(),
                                 [update_request(b"alice", b"s3cret", address)])
                self.assertEqual(run.code, 0)


class IfChanged(unittest.TestCase):
    """--if-changed: its check finds the address the same way, once."""

    def test_check_sends_a_usable_address_once_and_reports_an_unusable_one(self):
        with tempfile.TemporaryDirectory(prefix="kestrune-state-") as state_home, \
                UpdateServer(case=page("203.0.113.7")) as public, \
                UpdateServer(case=page("192.168.1.20")) as private, \
                UpdateServer(case=UPDATED) as update_server:
            def if_changed(page_server):
                settings = (settings_text() + b"checkip: http://"
                            + page_server.address.encode() + b"/\n")
                return run_update(settings, ["--if-changed", update_server.address],
                                  prefix=("env", f"XDG_STATE_HOME={state_home}"))

            sent = if_changed(public)
            self.assertEqual(sent.code, 0, sent.stdout)
            self.assertEqual(update_server.take_requests(),
                             [update_request(b"alice", b"s3cret", b"203.0.113.7")])
            confirmed = if_changed(public)
            self.assertEqual(confirmed.code, 0, confirmed.stdout)
            self.assertIn("203.0.113.7 confirmed for alice", confirmed.stdout)

            unusable = if_changed(private)
            self.assertEqual(status_lines_before_running_at(unusable.stdout), [
                f"{STATUS}Check page http://{private.address}/ shows 192.168.1.20",
                f"{STATUS}Address 192.168.1.20 cannot be reached from the Internet: it is a "
                "private address (192.168.0.0/16), used only inside local networks.",
                STATUS + NO_ADDRESS], unusable.stdout)
            self.assertEqual(unusable.code, 1)
            self.assertEqual(update_server.take_requests(), [])
            # The run that says why used the check's answer: the page was asked once.
            self.assertEqual(len(private.requests()), 1)
            self.assertEqual(len(public.requests()), 2)


if __name__ == "__main__":
    run_tests()
