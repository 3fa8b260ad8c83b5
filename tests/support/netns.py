"""Network namespaces of a test's own (needs root; require_network_namespaces()
in kestrune_testing skips a module where none can be made).

Every test that needs addresses of its own, a LAN behind a router or a
network without a way out makes them here: a namespace with its loopback
up, and interfaces that carry addresses whatever drivers the kernel has.
"""

import secrets

from kestrune_testing import ip


class NetworkNamespace:
    """A namespace named `label`-RANDOM with its loopback up, removed by
    delete() or at the end of a with block. `prefix` runs a command inside
    it; ip() runs the ip command on it."""

    def __init__(self, label="kestrune"):
        self.name = f"{label}-{secrets.token_hex(3)}"
        ip("netns", "add", self.name)
        self.prefix = ["ip", "netns", "exec", self.name]
        try:
            self.ip("link", "set", "lo", "up")
        except BaseException:
            self.delete()
            raise

    def ip(self, *args, check=True):
        return ip("-n", self.name, *args, check=check)

    def add_spare_link(self, link):
        """An interface named `link` that is down and leads nowhere: a dummy
        one, or, where the kernel has no dummy driver, a veth pair with both
        ends inside (the other end, `link`p, up). Either carries addresses
        alike, and drops what is sent through it."""
        if self.ip("link", "add", link, "type", "dummy", check=False).returncode:
            self.ip("link", "add", link, "type", "veth", "peer", "name", link + "p")
            self.ip("link", "set", link + "p", "up")

    def add_address_link(self, link, address):
        """A spare link that is up and carries `address` (with its prefix)."""
        self.add_spare_link(link)
        self.ip("link", "set", link, "up")
        self.ip("addr", "add", address, "dev", link)

    def delete(self):
        ip("netns", "del", self.name, check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.delete()
