"""Kestrune's StatusNotifierItem and menu against a hostile program on its bus.

On a private session bus with the bare status-notifier-watcher and Xvfb
with openbox, another client sends what no host sends: a million ids in
one group request, names and ids that do not exist, depth INT_MIN, floods
of Activate and ContextMenu, and a hundred thousand clicks in one event
group. After each the program must still be listed by the watcher, answer
an ordinary call within a second with its two items, and stay small.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbuswire  # noqa: E402
import trayhosts  # noqa: E402
import xsession  # noqa: E402
from kestrune_testing import run_tests, wait_for  # noqa: E402

TIMEOUT_S = trayhosts.TIMEOUT_S
MENU = ("/MenuBar", "com.canonical.dbusmenu")
ITEM = ("/StatusNotifierItem", trayhosts.ITEM_INTERFACE)
INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs"
ANSWER_S = 1.0
FLOOD_S = 3.0
# As fast as the floods that were seen to freeze the program (700,000 calls
# of Activate and 1.25 million of ContextMenu in 30 s), and below what the
# bus carries on a loaded machine, where no program could keep up.
FLOOD_PER_S = 40_000
MOST_RESIDENT_KB = 100 * 1024
INT_MIN = -2**31


def resident_peak_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM in /proc/{pid}/status")


def sanitized(pid):
    # AddressSanitizer keeps freed memory in quarantine, and its checks slow
    # each call down several times: neither its resident size nor its speed
    # says anything about ours.
    with open(f"/proc/{pid}/maps") as maps:
        return "libasan" in maps.read()


class HostilePeer(unittest.TestCase):
    def setUp(self):
        absent = trayhosts.missing("dbus-daemon", "busctl", "status-notifier-watcher")
        absent += xsession.missing_tools()
        if absent:
            self.skipTest("missing: " + ", ".join(absent))
        trayhosts.start_desktop(self, "kestrune-hostile-")
        env = self.env
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.program = trayhosts.Program(self.server.address, env)
        self.addCleanup(self.program.stop)
        self.service = wait_for(
            lambda: self.program.alive() and self.bus.listed_item(self.program.pid), TIMEOUT_S,
            "the item to be listed")

    def call(self, path, interface, member, signature="", *args):
        peer = dbuswire.Connection(self.bus.address)
        try:
            return peer.call(self.service, path, interface, member, signature, args, TIMEOUT_S)
        finally:
            peer.close()

    def flood(self, path, interface, member, signature, *args):
        """How many times it sent the call in FLOOD_S.

        Calls that ask for no answer come faster than answering ones; they
        are paced at FLOOD_PER_S.
        """
        peer = dbuswire.Connection(self.bus.address)
        try:
            peer.drop_received = True
            call = peer.message(self.service, path, interface, member, signature, args,
                                flags=dbuswire.NO_REPLY_EXPECTED)
            batch = call * (FLOOD_PER_S // 100)
            started = time.monotonic()
            deadline = started + FLOOD_S
            sent = 0
            while time.monotonic() < deadline:
                sent += peer.send(batch, deadline)
                time.sleep(max(0.0, started + sent / len(call) / FLOOD_PER_S - time.monotonic()))
            return sent // len(call)
        finally:
            peer.close()

    def assert_still_serving(self):
        self.program.alive()
        self.assertEqual(self.bus.listed_item(self.program.pid), self.service,
                         "the watcher lists the item")
        peer = dbuswire.Connection(self.bus.address)
        try:
            started = time.monotonic()
            answer = peer.call(self.service, *MENU, "GetLayout", "iias", (0, -1, []))
            took = time.monotonic() - started
        finally:
            peer.close()
        self.assertIsNone(answer.error)
        _revision, (_root, _properties, children) = answer.values
        self.assertEqual([child[1]["label"] for child in children], ["Restore", "Exit"])
        # What Qt prints when a slot's answer is left empty instead of refused.
        self.assertNotIn("cannot add a null QDBusVariant", self.program.output())
        if not sanitized(self.program.pid):
            self.assertLess(took, ANSWER_S, "an ordinary call is answered at once")
            self.assertLess(resident_peak_kb(self.program.pid), MOST_RESIDENT_KB)

    def test_hostile_calls_leave_the_program_serving(self):
        # (what, call arguments, the error expected or None, the values expected or None)
        calls = [
            ("a million ids", ("GetGroupProperties", "aias", [1] * 1_000_000, []),
             INVALID_ARGS, None),
            ("a hundred thousand ids", ("GetGroupProperties", "aias", [1] * 100_000, []),
             INVALID_ARGS, None),
            ("more names than properties",
             ("GetGroupProperties", "aias", [1], ["label"] * 13), INVALID_ARGS, None),
            ("repeated and unknown ids",
             ("GetGroupProperties", "aias", [1, 1, 7, 2, -3, 1, 0, 2], ["label"]), None,
             [[(1, {"label": "Restore"}), (2, {"label": "Exit"}), (0, {})]]),
            ("a property of no item", ("GetProperty", "is", 99, "label"), INVALID_ARGS, None),
            ("a property no item has", ("GetProperty", "is", 1, "no-such"), INVALID_ARGS, None),
            ("a property that exists", ("GetProperty", "is", 2, "label"), None, ["Exit"]),
            ("depth INT_MIN", ("GetLayout", "iias", 0, INT_MIN, ["label"]), None,
             [None]),
        ]
        for what, (member, signature, *args), error, values in calls:
            with self.subTest(what):
                answer = self.call(*MENU, member, signature, *args)
                self.assertEqual(answer.error, error)
                if values == [None]:
                    _revision, (_root, _properties, children) = answer.values
                    self.assertEqual([child[1] for child in children],
                                     [{"label": "Restore"}, {"label": "Exit"}])
                elif values is not None:
                    self.assertEqual(answer.values, values)
                self.assert_still_serving()

        floods = [
            ("Activate", ITEM, "Activate", "ii", 0, 0),
            ("ContextMenu", ITEM, "ContextMenu", "ii", 10, 10),
        ]
        for what, (path, interface), member, signature, *args in floods:
            with self.subTest(f"a flood of {what}"):
                sent = self.flood(path, interface, member, signature, *args)
                print(f"{sent} {what} calls in {FLOOD_S:.0f} s", file=sys.stderr)
                self.assert_still_serving()

        with self.subTest("a hundred thousand clicks in one event group"):
            restore = 1
            events = [(restore, "clicked", ("s", ""), 0)] * 100_000
            answer = self.call(*MENU, "EventGroup", "a(isvu)", events)
            self.assertIsNone(answer.error)
            self.assertEqual(answer.values, [[]])
            self.assert_still_serving()


if __name__ == "__main__":
    run_tests()
