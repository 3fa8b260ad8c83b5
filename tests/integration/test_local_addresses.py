"""Which local address and host name kestrune-update reports, in a network
namespace whose interfaces the test sets up itself (needs root)."""

import json
import os
import secrets
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    UpdateServer, answer_case, ip, query_field, reply_page, require_network_namespaces, run_tests,
    run_update, running_at, settings_text)
from netns import NetworkNamespace  # noqa: E402

NO_ADDRESS = "0.0.0.0"
# Addresses from the documentation ranges: they exist only inside the namespace.
VETH_ADDRESS = "198.51.100.7"
DUMMY_ADDRESS = "203.0.113.9"
DUMMY_SECOND_ADDRESS = "203.0.113.10"
DOWN_ADDRESS = "203.0.113.77"
LINK_LOCAL_ADDRESS = "169.254.10.20"
REPORTABLE = {VETH_ADDRESS, DUMMY_ADDRESS, DUMMY_SECOND_ADDRESS}

# Sets the UTS name, then becomes the command, so the name is all it sees.
SET_HOST_NAME_AND_EXEC = (
    "import os, socket, sys\n"
    "socket.sethostname(os.fsencode(sys.argv[1]))\n"
    "os.execv(sys.argv[2], sys.argv[2:])\n")


def setUpModule():
    require_network_namespaces()


class InNamespace(unittest.TestCase):
    """Runs the command, and an update server for it, in a network namespace
    of the test class's own."""

    @classmethod
    def make_namespace(cls):
        cls.netns = NetworkNamespace("kestrune-test")
        # Cleanups run even when the rest of setUpClass fails, last added first.
        cls.addClassCleanup(cls.netns.delete)
        cls.namespace = cls.netns.name
        cls.token = secrets.token_hex(3)
        cls.exec_prefix = cls.netns.prefix

    @classmethod
    def start_server(cls):
        cls.server = UpdateServer(case=answer_case(reply_page("200 OK", "1015")),
                                  prefix=cls.exec_prefix)
        cls.addClassCleanup(cls.server.stop)

    @classmethod
    def in_namespace(cls, *args):
        return cls.netns.ip(*args)

    @classmethod
    def kernel_addresses(cls):
        """Every IPv4 address in the namespace, in the kernel's order."""
        listing = json.loads(cls.in_namespace("-j", "-4", "addr", "show").stdout)
        return [entry["local"] for link in listing for entry in link.get("addr_info", [])]

    def run_in_namespace(self, use_ip, prefix=()):
        run = run_update(settings_text(use_ip=use_ip.encode("ascii")), [self.server.address],
                         prefix=[*self.exec_prefix, *prefix])
        self.assertEqual(run.code, 0, run.stdout + run.stderr)
        [request] = self.server.take_requests()
        host, address = running_at(run.stdout)
        self.assertEqual(query_field(request, b"ipaddress").decode("ascii"), address)
        return host, address


class NamespaceAddresses(InNamespace):
    @classmethod
    def setUpClass(cls):
        cls.make_namespace()
        token = cls.token

        # The interface that is down comes first, and the link-local address
        # before the veth's own: if either were counted, every index behind
        # it would pick a different address.
        cls.netns.add_spare_link("down0")
        cls.in_namespace("addr", "add", f"{DOWN_ADDRESS}/24", "dev", "down0")

        outside, inside = f"kt{token}o", f"kt{token}i"
        ip("link", "add", outside, "type", "veth", "peer", "name", inside)
        cls.addClassCleanup(ip, "link", "del", outside, check=False)
        ip("link", "set", inside, "netns", cls.namespace)
        cls.in_namespace("addr", "add", f"{LINK_LOCAL_ADDRESS}/16", "dev", inside)
        cls.in_namespace("addr", "add", f"{VETH_ADDRESS}/24", "dev", inside)

        cls.netns.add_spare_link("d0")
        cls.in_namespace("addr", "add", f"{DUMMY_ADDRESS}/24", "dev", "d0")
        cls.in_namespace("addr", "add", f"{DUMMY_SECOND_ADDRESS}/24", "dev", "d0")

        for link in ("lo", inside, "d0"):
            cls.in_namespace("link", "set", link, "up")

        cls.kernel_order = cls.kernel_addresses()
        cls.expected = [address for address in cls.kernel_order if address in REPORTABLE]
        if set(cls.expected) != REPORTABLE:
            raise AssertionError(f"namespace lacks addresses: {cls.kernel_order}")
        last = cls.kernel_order.index(cls.expected[-1])
        for skipped in (DOWN_ADDRESS, LINK_LOCAL_ADDRESS):
            if cls.kernel_order.index(skipped) > last:
                raise AssertionError(f"{skipped} comes after every reportable address, "
                                     f"so skipping it would show nowhere: {cls.kernel_order}")

        cls.start_server()

    def reported_addresses(self):
        """The address each index picks, up to the first index that picks none."""
        reported = []
        for index in range(len(self.kernel_order) + 1):
            _, address = self.run_in_namespace(str(index))
            if address == NO_ADDRESS:
                return reported
            reported.append(address)
        self.fail(f"every index picked an address: {reported}")

    def test_index_picks_among_reportable_addresses_in_kernel_order(self):
        cases = [(str(index), address) for index, address in enumerate(self.expected)]
        cases += [(str(len(self.expected)), NO_ADDRESS), ("-1", NO_ADDRESS)]
        for use_ip, wanted in cases:
            with self.subTest(useip=use_ip):
                host, address = self.run_in_namespace(use_ip)
                self.assertEqual(address, wanted)
                self.assertEqual(host, socket.gethostname())

    def test_interface_that_is_down_is_skipped(self):
        self.assertEqual(self.reported_addresses(), self.expected)
        self.in_namespace("link", "set", "down0", "up")
        try:
            # The same address counts as soon as its interface is up.
            self.assertEqual(self.reported_addresses(),
                             [address for address in self.kernel_order
                              if address in REPORTABLE | {DOWN_ADDRESS}])
        finally:
            self.in_namespace("link", "set", "down0", "down")

    def test_link_local_and_loopback_addresses_are_skipped_on_any_interface(self):
        extras = ["169.254.0.1/32", "169.254.255.254/32", "127.0.0.2/32"]
        for extra in extras:
            self.in_namespace("addr", "add", extra, "dev", "d0")
        try:
            self.assertEqual(self.reported_addresses(), self.expected)
        finally:
            for extra in extras:
                ip("-n", self.namespace, "addr", "del", extra, "dev", "d0", check=False)

    def test_host_name_is_the_systems_name(self):
        cases = [
            ("plain", "kestrune-probe", "kestrune-probe"),
            ("longest the kernel allows", "h" * 64, "h" * 64),
            # A byte that is not UTF-8 is shown as the Windows-1252 character.
            ("byte above ASCII", os.fsdecode(b"h\xe9te"), "h\u00e9te"),
            # A line of its own and hidden text, if the name reached the log as it is.
            ("control characters",
             os.fsdecode(b"h\n\xfe Server returned \"Updated successfully\"\x1b[8m"),
             "h?\u00fe Server returned \"Updated successfully\"?[8m"),
        ]
        for label, name, shown in cases:
            with self.subTest(label):
                host, address = self.run_in_namespace(
                    "0", ["unshare", "--uts", sys.executable, "-c", SET_HOST_NAME_AND_EXEC, name])
                self.assertEqual(host, shown)
                self.assertEqual(address, self.expected[0])



class MoreAddressesThanAnIndexReaches(InNamespace):
    """useip# above 250 counts as 250, so the 252nd address and those after
    it are never reported."""

    COUNT = 260

    @classmethod
    def setUpClass(cls):
        cls.make_namespace()
        cls.netns.add_spare_link("d0")
        # From the benchmarking range 198.18.0.0/15, in one batch: one ip
        # command per address would take seconds.
        batch = "".join(f"addr add 198.18.{index // 250}.{index % 250 + 1}/32 dev d0\n"
                        for index in range(cls.COUNT))
        added = subprocess.run(["ip", "-n", cls.namespace, "-batch", "-"], input=batch,
                               capture_output=True, text=True)
        if added.returncode != 0:
            raise RuntimeError(f"adding the addresses failed: {added.stderr.strip()}")
        for link in ("lo", "d0"):
            cls.in_namespace("link", "set", link, "up")
        cls.order = [address for address in cls.kernel_addresses()
                     if address.startswith("198.18.")]
        if len(cls.order) != cls.COUNT:
            raise AssertionError(f"namespace holds {len(cls.order)} of {cls.COUNT} addresses")
        cls.start_server()

    def test_index_above_250_picks_the_251st_address(self):
        cases = [("249", 249), ("250", 250), ("251", 250), ("259", 250), ("260", 250),
                 ("2147483647", 250)]
        for use_ip, position in cases:
            with self.subTest(useip=use_ip):
                _, address = self.run_in_namespace(use_ip)
                self.assertEqual(address, self.order[position])


if __name__ == "__main__":
    run_tests()
