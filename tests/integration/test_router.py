"""kestrune-update with checkip: router, asking a real router: Debian's
miniupnpd in a network namespace between the client's LAN and a WAN
(tests/support/router_network.py; needs root).

Each protocol alone reports the router's public address; a router whose own
address is in carrier-grade NAT's range says it has none; a LAN whose
router answers neither protocol, or nothing at all, gets its line within
5 seconds. Only a usable address reaches the update server.
"""

import collections
import concurrent.futures
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    SLACK_S, STATUS, UpdateServer, answer_case, reply_page, require_network_namespaces, returned_lines,
    run_tests, run_update, running_at, settings_text, update_request)
from router_network import (  # noqa: E402
    PUBLIC_ADDRESS, SHARED_ADDRESS, RouterNetwork, require_miniupnpd)

UPDATED = answer_case(reply_page("200 OK", "1015"))
SETTINGS = settings_text() + b"checkip: router\n"
NO_ADDRESS = "No usable address found, so the update server is not contacted."
# The whole search, with no router answering, from the command's start to its end.
NO_ROUTER_WITHIN_S = 1.0 + SLACK_S

UPNP_GIVES = f"Router (UPnP IGD) gives the public address {PUBLIC_ADDRESS}."
NATPMP_GIVES = f"Router (NAT-PMP) gives the public address {PUBLIC_ADDRESS}."
NO_UPNP = "Router (UPnP IGD): no Internet gateway answered the discovery within 2 seconds."
NO_NATPMP = "Router (NAT-PMP): the default gateway does not answer NAT-PMP."
NOBODY = "No router answered by UPnP IGD or NAT-PMP."

# network: RouterNetwork's arguments. lines: the status lines before
# "Running at" (or before the end line when nothing is sent). sent: the
# address the update request carries, or None when no request may come.
Case = collections.namedtuple("Case", "name network lines sent")

CASES = [
    Case("both protocols agree", {}, [UPNP_GIVES, NATPMP_GIVES], PUBLIC_ADDRESS),
    Case("UPnP IGD alone", {"natpmp": False}, [UPNP_GIVES, NO_NATPMP], PUBLIC_ADDRESS),
    Case("NAT-PMP alone", {"upnp": False}, [NO_UPNP, NATPMP_GIVES], PUBLIC_ADDRESS),
    Case("router behind carrier-grade NAT", {"wan_address": SHARED_ADDRESS},
         ["Router (UPnP IGD) has no public address (it gives an empty external address).",
          "Router (NAT-PMP) has no public address (it reports a network failure).",
          "The router has no public address: your provider shares one public address among "
          "its customers, so a host name cannot reach this machine.", NO_ADDRESS], None),
    Case("router that answers neither protocol", {"upnp": False, "natpmp": False},
         [NO_UPNP, NO_NATPMP, NOBODY, NO_ADDRESS], None),
    Case("gateway that never answers", {"silent": True},
         [NO_UPNP, "Router (NAT-PMP): the default gateway did not answer within 2 seconds.",
          NOBODY, NO_ADDRESS], None),
]


def setUpModule():
    require_network_namespaces()
    require_miniupnpd()


def status_lines_before_running_at(output):
    lines = output.splitlines()
    start = lines.index("") + 1
    end = next((index for index, line in enumerate(lines)
                if line.startswith(STATUS + "Running at: ")), len(lines) - 1)
    return lines[start:end]


Outcome = collections.namedtuple("Outcome", "run requests router_log")


def run_case(case):
    with RouterNetwork(**case.network) as network, \
            UpdateServer(case=UPDATED, prefix=network.prefix) as update_server:
        run = run_update(SETTINGS, [update_server.address], prefix=network.prefix)
        return Outcome(run, update_server.requests(), network.log())


class Router(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Side by side, each in namespaces of its own: the module takes
        # about as long as one case.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
            cls.outcomes = {case.name: pool.submit(run_case, case) for case in CASES}

    def test_each_router_gives_its_lines_and_only_a_usable_address_is_sent(self):
        for case in CASES:
            with self.subTest(case.name):
                outcome = self.outcomes[case.name].result()
                run = outcome.run
                self.assertEqual(status_lines_before_running_at(run.stdout),
                                 [STATUS + line for line in case.lines],
                                 run.stdout + run.stderr + outcome.router_log)
                if case.sent is None:
                    self.assertEqual(outcome.requests, [])
                    self.assertEqual(run.stdout.splitlines()[-1], STATUS + "Done.")
                    self.assertEqual(run.code, 1)
                    self.assertLess(run.seconds, NO_ROUTER_WITHIN_S)
                else:
                    self.assertEqual(outcome.requests,
                                     [update_request(b"alice", b"s3cret", case.sent.encode())])
                    self.assertEqual(running_at(run.stdout)[1], case.sent)
                    self.assertTrue(run.stdout.endswith(
                        "\n".join(returned_lines("Updated successfully")) + "\n"), run.stdout)
                    self.assertEqual(run.code, 0)

    def test_if_changed_checks_the_router_and_sends_its_address_once(self):
        with tempfile.TemporaryDirectory(prefix="kestrune-state-") as state_home, \
                RouterNetwork() as network, \
                UpdateServer(case=UPDATED, prefix=network.prefix) as update_server:
            def if_changed():
                return run_update(SETTINGS, ["--if-changed", update_server.address],
                                  prefix=[*network.prefix, "env", f"XDG_STATE_HOME={state_home}"])

            sent = if_changed()
            self.assertEqual(sent.code, 0, sent.stdout)
            self.assertEqual(update_server.take_requests(),
                             [update_request(b"alice", b"s3cret", PUBLIC_ADDRESS.encode())])
            confirmed = if_changed()
            self.assertEqual(confirmed.code, 0, confirmed.stdout)
            self.assertIn(f"{PUBLIC_ADDRESS} confirmed for alice", confirmed.stdout)
            self.assertEqual(update_server.take_requests(), [])


if __name__ == "__main__":
    run_tests()
