"""kestrune-update against servers that misbehave on purpose.

Every case must end with its own log lines and within its time bound: the
client waits at most its timeout for the first reply bytes, then at most 1 s
more for the rest, keeps at most 5,120 bytes, and gives up connecting after
its timeout. The settings shorten both bounds (21 s and 14.25 s without
them) to TIMEOUT_S, so that the slow cases need not wait the defaults out;
they run side by side, so the module takes about as long as its slowest case.
"""

import collections
import concurrent.futures
import contextlib
import math
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    SLACK_S, SLOWDOWN, STATUS, UpdateServer, check_environment, handshake_never_completes,
    http_error_lines, returned_lines, run_tests, run_update, settings_text,
    status_lines_after_contacting)

# Whole seconds, as the settings take them; a slower build gets longer.
TIMEOUT_S = math.ceil(2 * SLOWDOWN)
FIRST_DATA_S = TIMEOUT_S
COMPLETION_S = 1.0
CONNECT_S = TIMEOUT_S
# The first byte comes this long after the request, just within the bound.
LATE_FIRST_BYTE_S = FIRST_DATA_S - 0.75
TIME_COMMAND = "/usr/bin/time"
HAVE_TIME = os.access(TIME_COMMAND, os.X_OK)

HEADER = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"


def unknown(title):
    return returned_lines(f"Unknown return code, check for client updates ({title})")


def case(*pieces, read=True, trickle=None, then="close"):
    description = {"read": read, "pieces": list(pieces), "then": then}
    if trickle is not None:
        description["trickle"] = trickle
    return description


@contextlib.contextmanager
def scripted(description):
    with UpdateServer(case=description) as server:
        yield server.address


Hostile = collections.namedtuple("Hostile", "name server lines code min_s max_s")

REPLY_KEPT = 5120
TEN_MEGABYTES_OF_LINES = {"repeat": {"text": "x" * 98 + "\r\n", "count": 102400}}


def filler(size):
    """`size` bytes of short lines without tags, so the title search reads on."""
    lines = []
    while size > 100:
        lines.append("x" * 98 + "\r\n")
        size -= 100
    lines.append("x" * (size - 2) + "\r\n")
    return "".join(lines)


def flood_with_title_at(title_end):
    """HEADER, filler, a title line whose last byte is byte `title_end`
    (counting from 1), then 10 MB."""
    title = "<TITLE>1017</TITLE>\r"
    text = HEADER + filler(title_end - len(HEADER) - len(title)) + title
    assert len(text) == title_end
    return case({"text": text + "\n"}, TEN_MEGABYTES_OF_LINES)


CASES = [
    Hostile("accepts and never answers", lambda: scripted(case(then="hold")),
            http_error_lines(0), 1, FIRST_DATA_S, FIRST_DATA_S + SLACK_S),
    # About ten bytes come within the second after the first; the status
    # line needs sixteen, so there is no status line.
    Hostile("trickles a byte every 100 ms for a minute",
            lambda: scripted(case(trickle={"text": "HTTP/1.0 200 OK\r\n", "interval_ms": 100,
                                           "duration_ms": 60000}, then="hold")),
            http_error_lines(0), 1, COMPLETION_S - 0.1, COMPLETION_S + SLACK_S),
    # Whatever arrives within the second after the first bytes is used.
    Hostile("trickles the title in within the second",
            lambda: scripted(case({"text": HEADER + "<TIT"},
                                  trickle={"text": "LE>1015</TITLE>\r\n", "interval_ms": 30,
                                           "duration_ms": 60000}, then="hold")),
            returned_lines("Updated successfully"), 0, COMPLETION_S - 0.1,
            COMPLETION_S + SLACK_S),
    # The longest a run may take once connected: first bytes just in time.
    Hostile("first byte late, then a trickle",
            lambda: scripted(case({"delay_ms": int(LATE_FIRST_BYTE_S * 1000), "text": "H"},
                                  trickle={"text": "TTP/1.0 200 OK\r\n", "interval_ms": 100,
                                           "duration_ms": 60000}, then="hold")),
            http_error_lines(0), 1, LATE_FIRST_BYTE_S + COMPLETION_S - 0.1,
            FIRST_DATA_S + COMPLETION_S + SLACK_S),
    # Exactly the first 5,120 bytes count: a title line ended by byte
    # 5,120 is found, one ended by byte 5,121 is not.
    Hostile("sends 10 MB, title ends at byte 5120",
            lambda: scripted(flood_with_title_at(REPLY_KEPT)),
            returned_lines("Record updated successfully"), 0, 0, SLACK_S),
    Hostile("sends 10 MB, title ends at byte 5121",
            lambda: scripted(flood_with_title_at(REPLY_KEPT + 1)),
            unknown(""), 1, 0, SLACK_S),
    # However soon the reset follows the handshake, the connection stood.
    Hostile("resets after accepting", lambda: scripted(case(read=False, then="reset")),
            http_error_lines(0), 1, 0, SLACK_S),
    Hostile("resets after reading the request", lambda: scripted(case(then="reset")),
            http_error_lines(0), 1, 0, SLACK_S),
    Hostile("closes at once", lambda: scripted(case(read=False)),
            http_error_lines(0), 1, 0, SLACK_S),
    # Windows-1252 bytes reach the log as their characters; control
    # characters (0x81 is a C1 control there) show as "?".
    Hostile("binary title",
            lambda: scripted(case({"hex": (HEADER + "<TITLE>").encode().hex() + "fffe80017f81"
                                   + "</TITLE>\r\n".encode().hex()})),
            unknown("\u00ff\u00fe\u20ac???"), 1, 0, SLACK_S),
    # Over plain HTTP anyone on the path can answer: the title must not be
    # able to add log lines of its own or send terminal controls.
    Hostile("title that forges log lines",
            lambda: scripted(case({"hex": (HEADER + "<TITLE>9999").encode().hex()
                                   + ("\n\u00fe Server returned \"Updated successfully\"\n"
                                      "\u00fe Done.\n\x1b[8m").encode("latin-1").hex()
                                   + "</TITLE>\r\n".encode().hex()})),
            unknown("9999?\u00fe Server returned \"Updated successfully\"?\u00fe Done.??[8m"),
            1, 0, SLACK_S),
    # A zero byte ends the reply: the title's line never ends.
    Hostile("zero byte inside the title",
            lambda: scripted(case({"hex": (HEADER + "<TITLE>10").encode().hex() + "00"
                                   + "15</TITLE>\r\n".encode().hex()})),
            unknown(""), 1, 0, SLACK_S),
    Hostile("zero byte first",
            lambda: scripted(case({"hex": "00" + (HEADER + "<TITLE>1015</TITLE>\r\n")
                                   .encode().hex()})),
            http_error_lines(0), 1, 0, SLACK_S),
    Hostile("title of 5000 digits",
            lambda: scripted(case({"text": HEADER + "<TITLE>" + "7" * 5000 + "</TITLE>\r\n"})),
            unknown("7" * 5000), 1, 0, SLACK_S),
    Hostile("title of 5000 characters, mostly blanks",
            lambda: scripted(case({"text": HEADER + "<TITLE>1017" + " " * 4996 + "</TITLE>\r\n"})),
            returned_lines("Record updated successfully"), 0, 0, SLACK_S),
    Hostile("never completes the TCP handshake", handshake_never_completes,
            [STATUS + "Connection failed (Unable to connect (Connection timed out)).",
             STATUS + "Done."],
            1, CONNECT_S - 0.5, CONNECT_S + SLACK_S),
]

Outcome = collections.namedtuple("Outcome", "run peak_kib")


def run_against(hostile):
    """One run of the command against a fresh hostile server."""
    with hostile.server() as address, \
            tempfile.NamedTemporaryFile(prefix="kestrune-time-") as peak_file:
        # Peak resident size of the command, in KiB, from GNU time.
        prefix = (TIME_COMMAND, "-f", "%M", "-o", peak_file.name) if HAVE_TIME else ()
        run = run_update(settings_text(timeout=TIMEOUT_S), [address], prefix=prefix)
        peak = peak_file.read().decode().strip().splitlines()
    return Outcome(run, int(peak[-1]) if peak and peak[-1].isdigit() else None)


class HostileServers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        check_environment()
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
            futures = {hostile.name: pool.submit(run_against, hostile) for hostile in CASES}
            concurrent.futures.wait(futures.values())
        cls.outcomes = futures
        print(f"\n{len(CASES)} hostile cases side by side in {time.monotonic() - started:.1f} s:",
              file=sys.stderr)
        for hostile in CASES:
            future = futures[hostile.name]
            if future.exception() is None:
                outcome = future.result()
                figures = f"{outcome.run.seconds:6.2f} s, peak {outcome.peak_kib} KiB"
            else:
                figures = f"failed: {future.exception()!r}"
            print(f"  {hostile.name:45} {figures}", file=sys.stderr)

    def outcome(self, name):
        future = self.outcomes[name]
        if isinstance(future.exception(), unittest.SkipTest):
            self.skipTest(str(future.exception()))
        return future.result()

    def test_each_case_ends_in_time_with_its_lines(self):
        for hostile in CASES:
            with self.subTest(hostile.name):
                run = self.outcome(hostile.name).run
                lines = status_lines_after_contacting(run.stdout)
                self.assertEqual(lines, hostile.lines, run.stdout)
                self.assertEqual(run.code, hostile.code, run.stdout + run.stderr)
                self.assertEqual(run.stderr, "")
                self.assertGreaterEqual(run.seconds, hostile.min_s)
                self.assertLessEqual(run.seconds, hostile.max_s)

    def test_ten_megabytes_cost_no_memory(self):
        # Against a run that receives nothing, which has the same fixed costs
        # (a sanitizer build's among them).
        if not HAVE_TIME:
            self.skipTest(f"{TIME_COMMAND} is missing (Debian package \"time\")")
        flood = self.outcome("sends 10 MB, title ends at byte 5121").peak_kib
        nothing = self.outcome("closes at once").peak_kib
        self.assertIsNotNone(flood)
        self.assertIsNotNone(nothing)
        self.assertLess(flood - nothing, 2048, f"{flood} KiB against {nothing} KiB")


if __name__ == "__main__":
    run_tests()
