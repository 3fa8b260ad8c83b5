"""Kestrune's StatusNotifierItem, driven by D-Bus calls as a host makes them.

A private session bus with the bare status-notifier-watcher, a host that
is only a name registered with busctl, and Xvfb with openbox to watch the
window: the item is listed before any host; a host registered three
seconds after start still gets it; a watcher restarted again and again
lists it each time; Activate restores the minimized window; the exported
menu holds "Restore" and "Exit", and clicking "Exit" ends the program.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trayhosts  # noqa: E402
from kestrune_testing import run_tests, wait_for  # noqa: E402

TIMEOUT_S = trayhosts.TIMEOUT_S
LATE_HOST_S = 3.0
WATCHER_RESTARTS = 5


class StatusNotifierByDBusCalls(unittest.TestCase):
    def setUp(self):
        trayhosts.require("dbus-daemon", "busctl", "status-notifier-watcher")
        trayhosts.start_desktop(self, "kestrune-sni-")
        env = self.env
        self.x = self.session.connect()
        self.addCleanup(self.x.close)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.program = trayhosts.Program(self.server.address, env)
        self.addCleanup(self.program.stop)

    def wait_listed(self, what):
        return wait_for(lambda: self.program.alive() and self.bus.listed_item(self.program.pid),
                        TIMEOUT_S, what)

    def wait_state(self, window, state):
        wait_for(lambda: self.x.wm_state(window) == state, TIMEOUT_S, f"WM_STATE {state}")

    def test_item_through_late_hosts_and_restarted_watchers(self):
        x = self.x
        window = wait_for(lambda: self.program.main_window(x), TIMEOUT_S,
                          "kestrune's window to be managed")
        service = self.wait_listed("the item to be listed")
        self.assertFalse(x.skips_taskbar(window), "a host-less item is no tray to hide in")

        time.sleep(max(0.0, self.program.started + LATE_HOST_S - time.monotonic()))
        self.bus.register_host()
        wait_for(lambda: x.skips_taskbar(window), TIMEOUT_S,
                 "the taskbar entry to go once a host is there")

        for restart in range(WATCHER_RESTARTS):
            with self.subTest(restart=restart):
                self.watcher.stop()
                wait_for(lambda: not x.skips_taskbar(window), TIMEOUT_S,
                         "the taskbar entry back while no watcher runs")
                self.watcher.start()
                self.wait_listed(f"the item listed again after restart {restart + 1}")
        self.bus.register_host()
        wait_for(lambda: x.skips_taskbar(window), TIMEOUT_S, "the host to show the item again")

        self.session.xdotool("windowminimize", window)
        self.wait_state(window, "Withdrawn")
        self.bus.busctl("call", service, "/StatusNotifierItem", trayhosts.ITEM_INTERFACE,
                        "Activate", "ii", 0, 0)
        self.wait_state(window, "Normal")
        self.assertTrue(x.skips_taskbar(window))

        menu, items = self.bus.menu_layout(service)
        self.assertEqual([label for _, label in items], ["Restore", "Exit"])
        self.bus.busctl("call", service, menu, "com.canonical.dbusmenu", "Event", "isvu",
                        items[1][0], "clicked", "s", "", 0)
        self.assertEqual(self.program.wait_exit(), 0, self.program.output())


if __name__ == "__main__":
    run_tests()
