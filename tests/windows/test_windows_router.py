"""kestrune-update.exe under wine with checkip: router, asking Debian's
miniupnpd in a network namespace between the LAN wine runs in and a WAN
(tests/support/router_network.py; needs root).

Wine's sockets belong to its wine server, so the server runs in the LAN
namespace too: this module stops the wine server it finds and starts one
there, and stops that one at the end. Needs KESTRUNE_UPDATE_EXE, UPDATE_SERVER,
WINE and WINESERVER.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from kestrune_testing import (  # noqa: E402
    STATUS, UpdateServer, answer_case, reply_page, require_network_namespaces, running_at,
    update_request)
from router_network import (  # noqa: E402
    PUBLIC_ADDRESS, SHARED_ADDRESS, RouterNetwork, require_miniupnpd)
from wine_command import EXE, RUN_TIMEOUT_S, WINE, require_programs  # noqa: E402

WINESERVER = os.environ.get("WINESERVER", "wineserver")
# The search's own 5 seconds, and the start and end of a program under a
# running wine server.
NO_ROUTER_WITHIN_S = 5.0 + 3.0

USER = b"alice"
PASSWORD = b"s3cret"
SETTINGS = b"username: " + USER + b"\r\npassword: " + PASSWORD + b"\r\ncheckip: router\r\n"
NO_ADDRESS = "No usable address found, so the update server is not contacted."
# A router without NAT-PMP answers the request with "port unreachable"; Linux
# hands that to libnatpmp at once, wine never does, so there the request
# simply goes unanswered.
NATPMP_OFF = "Router (NAT-PMP): the default gateway does not answer NAT-PMP."
NATPMP_UNANSWERED = "Router (NAT-PMP): the default gateway did not answer within 2 seconds."

network = None


def setUpModule():
    global network
    require_network_namespaces()
    require_miniupnpd()
    require_programs()
    network = RouterNetwork(upnp=False, natpmp=False)
    subprocess.run([WINESERVER, "-k"], stderr=subprocess.DEVNULL)
    subprocess.run([*network.prefix, WINESERVER, "-p"], check=True)


def tearDownModule():
    subprocess.run([WINESERVER, "-k"], stderr=subprocess.DEVNULL)
    if network is not None:
        network.stop()


class RouterUnderWine(unittest.TestCase):
    def run_command(self):
        """Runs the command on the LAN against an update server there; its
        exit status, output lines, the requests the server got, the time."""
        with tempfile.TemporaryDirectory(prefix="kestrune-wine-") as temp, \
                UpdateServer(case=answer_case(reply_page("200 OK", "1015")),
                             prefix=network.prefix) as server:
            work = os.path.join(temp, "work")
            os.mkdir(work)
            with open(os.path.join(work, "morvath.ini"), "wb") as settings:
                settings.write(SETTINGS)
            # Files, not pipes: services wine starts inherit the output.
            out_path = os.path.join(temp, "stdout")
            started = time.monotonic()
            with open(out_path, "wb") as out, open(os.path.join(temp, "stderr"), "wb") as err:
                status = subprocess.run([*network.prefix, WINE, EXE, server.address], cwd=work,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        timeout=RUN_TIMEOUT_S).returncode
            seconds = time.monotonic() - started
            with open(out_path, "rb") as out:
                self.output = out.read().replace(b"\r\n", b"\n").decode("utf-8")
            return status, self.output.split("\n"), server.requests(), seconds

    def status_lines(self, lines):
        """The status lines after the banner, up to "Running at" or the end,
        with the unanswered NAT-PMP request told as a refused one."""
        end = next((index for index, line in enumerate(lines)
                    if line.startswith(STATUS + "Running at: ")), len(lines) - 2)
        return [STATUS + NATPMP_OFF if line == STATUS + NATPMP_UNANSWERED else line
                for line in lines[3:end]]

    def test_router_gives_the_public_address_sent(self):
        cases = [
            ("UPnP IGD alone", {"natpmp": False}, [
                f"Router (UPnP IGD) gives the public address {PUBLIC_ADDRESS}.",
                NATPMP_OFF]),
            ("NAT-PMP alone", {"upnp": False}, [
                "Router (UPnP IGD): no Internet gateway answered the discovery within 2 seconds.",
                f"Router (NAT-PMP) gives the public address {PUBLIC_ADDRESS}."]),
        ]
        for name, router, expected in cases:
            with self.subTest(name):
                network.reconfigure(**router)
                status, lines, requests, _ = self.run_command()
                self.assertEqual(self.status_lines(lines), [STATUS + line for line in expected],
                                 self.output + network.log())
                self.assertEqual(status, 0, self.output)
                self.assertEqual(running_at(self.output)[1], PUBLIC_ADDRESS)
                self.assertEqual(requests,
                                 [update_request(USER, PASSWORD, PUBLIC_ADDRESS.encode())])

    def test_no_usable_address_sends_nothing(self):
        shared = ("The router has no public address: your provider shares one public address "
                  "among its customers, so a host name cannot reach this machine.")
        cases = [
            ("router behind carrier-grade NAT", {"wan_address": SHARED_ADDRESS}, [
                "Router (UPnP IGD) has no public address (it gives an empty external address).",
                "Router (NAT-PMP) has no public address (it reports a network failure).",
                shared]),
            ("no router answering", {"upnp": False, "natpmp": False}, [
                "Router (UPnP IGD): no Internet gateway answered the discovery within 2 seconds.",
                NATPMP_OFF,
                "No router answered by UPnP IGD or NAT-PMP."]),
        ]
        for name, router, expected in cases:
            with self.subTest(name):
                network.reconfigure(**router)
                status, lines, requests, seconds = self.run_command()
                self.assertEqual(self.status_lines(lines),
                                 [STATUS + line for line in expected + [NO_ADDRESS]],
                                 self.output + network.log())
                self.assertEqual(lines[-2], STATUS + "Done.", self.output)
                self.assertEqual(status, 1, self.output)
                self.assertEqual(requests, [])
                self.assertLess(seconds, NO_ROUTER_WITHIN_S)


if __name__ == "__main__":
    unittest.main()
