"""The router asked again and again by a program left running, when the
router answers the UPnP discovery and then trickles its description for
ever (tests/support/trickling_router.py, in the namespaces of
router_network.py; needs root).

Each protocol has at most one ask in flight: the threads and descriptors
stay flat over 50 checks, under a descriptor limit every check still gets
its socket (NAT-PMP, which the router answers at once, keeps answering),
and once the router lets go the process ends. Under a thread
limit the command reports that it could not ask and ends with its usual
status, never an abort.
"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    STATUS, require_network_namespaces, run_tests, run_update, settings_text, stop_process)
from router_network import PUBLIC_ADDRESS, ROUTER_LAN_ADDRESS, RouterNetwork  # noqa: E402

ROUTER_CHECKS = os.environ.get("ROUTER_CHECKS") or os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
    "build", "tests", "integration", "router-checks")
TRICKLING_ROUTER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support", "trickling_router.py")
CHECKS = 50
BOUND_MS = 300
EVERY_MS = 200
# By then the first ask has found the router and is reading its description.
READING_FROM_CHECK = 15
# Standard streams, the socket library's and a few to spare: far fewer than
# 50 checks' worth of sockets left open.
DESCRIPTOR_LIMIT = 16
# The main thread and one for each protocol.
MOST_THREADS = 3
NOBODY = "65534"

NATPMP_GIVES = f"Router (NAT-PMP) gives the public address {PUBLIC_ADDRESS}."
UPNP_BUSY = "Router (UPnP IGD): still no answer to an earlier check."
CHECK_LINE = re.compile(r"check (\d+) threads (\d+) descriptors (\d+)")


def setUpModule():
    require_network_namespaces()
    if not os.access(ROUTER_CHECKS, os.X_OK):
        raise RuntimeError(f"ROUTER_CHECKS does not name a program: {ROUTER_CHECKS!r}")


class TricklingRouter(unittest.TestCase):
    def setUp(self):
        self.network = RouterNetwork(upnp=False, natpmp=False)
        self.addCleanup(self.network.stop)
        self.router = subprocess.Popen(
            ["ip", "netns", "exec", self.network.router, sys.executable, TRICKLING_ROUTER,
             ROUTER_LAN_ADDRESS, PUBLIC_ADDRESS], stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.router.stdout.close)
        self.addCleanup(stop_process, self.router)
        self.assertTrue(self.router.stdout.readline().startswith("ready "))

    def test_fifty_checks_keep_threads_and_descriptors_flat(self):
        checks = subprocess.Popen(
            [*self.network.prefix, "prlimit", f"--nofile={DESCRIPTOR_LIMIT}", ROUTER_CHECKS,
             str(CHECKS), str(BOUND_MS), str(EVERY_MS)], stdout=subprocess.PIPE, encoding="latin-1")
        self.addCleanup(checks.stdout.close)
        self.addCleanup(stop_process, checks)
        counts = []
        lines = []
        while len(counts) < CHECKS:
            line = checks.stdout.readline()
            self.assertTrue(line, "router-checks ended early:\n" + "".join(lines))
            lines.append(line)
            found = CHECK_LINE.fullmatch(line.strip())
            if found:
                counts.append((int(found[2]), int(found[3]), lines))
                lines = []
        output = "".join("".join(check_lines) for _, _, check_lines in counts)
        for number, (threads, descriptors, check_lines) in enumerate(counts, 1):
            with self.subTest(check=number):
                self.assertLessEqual(threads, MOST_THREADS, output)
                self.assertEqual(descriptors, counts[-1][1], output)
                self.assertIn(f"  {STATUS}{NATPMP_GIVES}\n", check_lines, output)
        # The first check's ask is the only one: it is still reading.
        self.assertTrue(all(f"  {STATUS}{UPNP_BUSY}\n" in check_lines
                            for _, _, check_lines in counts[READING_FROM_CHECK:]), output)
        # Its thread is waited for, and the process ends once the router lets go.
        stop_process(self.router)
        self.assertEqual(checks.wait(timeout=30), 0)

    def test_without_threads_the_command_ends_with_its_usual_status(self):
        # The limit holds for users other than root.
        def let_nobody_in(work):
            os.chmod(work, 0o755)

        run = run_update(settings_text() + b"checkip: router\n", ["127.0.0.1:9"],
                         prefix=[*self.network.prefix, "setpriv", f"--reuid={NOBODY}",
                                 f"--regid={NOBODY}", "--clear-groups", "prlimit", "--nproc=1"],
                         prepare=let_nobody_in)
        output = run.stdout + run.stderr
        self.assertEqual(run.code, 1, output)
        for name in ("UPnP IGD", "NAT-PMP"):
            self.assertRegex(run.stdout, re.escape(f"{STATUS}Router ({name}): no thread could "
                                                   "be made to ask (") + r".+\)\.\n", output)
        self.assertTrue(run.stdout.endswith(f"{STATUS}Done.\n"), output)


if __name__ == "__main__":
    run_tests()
