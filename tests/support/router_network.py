"""A home network in three network namespaces (needs root): a LAN with the
client, a router running Debian's miniupnpd between it and a WAN.

The LAN is 192.168.77.0/24 with the router at .1 as its default gateway.
The router's WAN address is the public address it reports; miniupnpd
refuses private and documentation ranges there, so the public cases use an
address outside every reserved range. It is only the router's own address:
the WAN namespace has no address at all, and no packet ever goes there.
"""

import os
import secrets
import subprocess
import tempfile
import unittest

from kestrune_testing import ip, stop_process, wait_for
from netns import NetworkNamespace

MINIUPNPD = "/usr/sbin/miniupnpd"
CLIENT_ADDRESS = "192.168.77.2"
ROUTER_LAN_ADDRESS = "192.168.77.1"
PUBLIC_ADDRESS = "11.22.33.44"
SHARED_ADDRESS = "100.72.19.4"  # carrier-grade NAT, 100.64.0.0/10
START_TIMEOUT_S = 10.0

CONFIG = """\
ext_ifname=wan0
listening_ip=lan1
http_port=0
enable_upnp={upnp}
enable_natpmp={natpmp}
secure_mode=yes
system_uptime=no
uuid=4b6e7a1c-3f0d-4c2a-9e51-{token}00000000
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
"""


def require_miniupnpd():
    if not os.access(MINIUPNPD, os.X_OK):
        raise unittest.SkipTest("miniupnpd is not installed (Debian: miniupnpd-nftables)")


class RouterNetwork:
    """The three namespaces, and miniupnpd in the router's when `upnp` or
    `natpmp` is set, each protocol only when asked for. `prefix` runs a
    command on the LAN. A context manager; stop() removes everything.

    With `silent`, the LAN alone, its gateway behind an interface that
    drops every packet: a router that never answers, not even with an ICMP
    error."""

    def __init__(self, wan_address=PUBLIC_ADDRESS, upnp=True, natpmp=True, silent=False):
        self.daemon = None
        self._temp = tempfile.TemporaryDirectory(prefix="kestrune-router-")
        self._namespaces = []
        try:
            self.lan = self._add_namespace("kestrune-lan")
            self.prefix = self._namespaces[0].prefix
            if silent:
                self._make_silent_lan()
                return
            self.router = self._add_namespace("kestrune-router")
            self.wan = self._add_namespace("kestrune-wan")
            ip("-n", self.lan, "link", "add", "lan0", "type", "veth", "peer", "name", "lan1",
               "netns", self.router)
            ip("-n", self.router, "link", "add", "wan0", "type", "veth", "peer", "name", "wan1",
               "netns", self.wan)
            ip("-n", self.lan, "addr", "add", f"{CLIENT_ADDRESS}/24", "dev", "lan0")
            ip("-n", self.router, "addr", "add", f"{ROUTER_LAN_ADDRESS}/24", "dev", "lan1")
            ip("-n", self.router, "addr", "add", f"{wan_address}/24", "dev", "wan0")
            for namespace, link in ((self.lan, "lan0"), (self.router, "lan1"),
                                    (self.router, "wan0"), (self.wan, "wan1")):
                ip("-n", namespace, "link", "set", link, "up")
            ip("-n", self.lan, "route", "add", "default", "via", ROUTER_LAN_ADDRESS)
            self._wan_address = wan_address
            self._token = secrets.token_hex(2)
            if upnp or natpmp:
                self._start_miniupnpd(upnp, natpmp)
        except BaseException:
            self.stop()
            raise

    def reconfigure(self, wan_address=PUBLIC_ADDRESS, upnp=True, natpmp=True):
        """The same network with the router started afresh as the
        arguments say, for clients that are slow to start in a new one."""
        stop_process(self.daemon)
        self.daemon = None
        if wan_address != self._wan_address:
            ip("-n", self.router, "addr", "del", f"{self._wan_address}/24", "dev", "wan0")
            ip("-n", self.router, "addr", "add", f"{wan_address}/24", "dev", "wan0")
            self._wan_address = wan_address
        if upnp or natpmp:
            self._start_miniupnpd(upnp, natpmp)

    def _add_namespace(self, label):
        namespace = NetworkNamespace(label)
        self._namespaces.append(namespace)
        return namespace.name

    def _make_silent_lan(self):
        # A spare link drops what it is given: a veth pair inside the
        # namespace leaves the gateway's address unresolved, which drops the
        # packets as well.
        self._namespaces[0].add_address_link("lan0", f"{CLIENT_ADDRESS}/24")
        ip("-n", self.lan, "route", "add", "default", "via", ROUTER_LAN_ADDRESS)

    def _start_miniupnpd(self, upnp, natpmp):
        config = os.path.join(self._temp.name, "miniupnpd.conf")
        with open(config, "w", encoding="ascii") as out:
            out.write(CONFIG.format(upnp="yes" if upnp else "no",
                                    natpmp="yes" if natpmp else "no", token=self._token))
        self.log_path = os.path.join(self._temp.name, "miniupnpd.log")
        with open(self.log_path, "wb") as log:
            self.daemon = subprocess.Popen(
                ["ip", "netns", "exec", self.router, MINIUPNPD, "-d", "-f", config,
                 "-P", os.path.join(self._temp.name, "miniupnpd.pid")],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        # It says when each protocol listens; -d keeps it in the foreground.
        ready = (["HTTP listening on port"] if upnp else []) + \
            (["Listening for NAT-PMP/PCP traffic"] if natpmp else [])
        wait_for(lambda: self.daemon.poll() is not None or all(
            line in self.log() for line in ready), START_TIMEOUT_S, "miniupnpd to listen")
        if self.daemon.poll() is not None:
            raise RuntimeError(f"miniupnpd ended: {self.log()}")

    def log(self):
        if self.daemon is None:
            return ""
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        stop_process(self.daemon)
        for namespace in reversed(self._namespaces):
            namespace.delete()
        self._namespaces = []
        self._temp.cleanup()
