"""Kestrune under mutter, GNOME's window manager, which takes minimizing
away from a window that skips the taskbar.

Xvfb with mutter, a private session bus with the bare
status-notifier-watcher and a host registered with busctl before the
program starts: the window keeps its taskbar entry and can be minimized
while it shows, minimizing hides it into the tray, and the item's Activate
brings it back, minimizable again.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trayhosts  # noqa: E402
from kestrune_testing import run_tests, wait_for  # noqa: E402

TIMEOUT_S = trayhosts.TIMEOUT_S
MINIMIZE = "_NET_WM_ACTION_MINIMIZE"


class UnderMutter(unittest.TestCase):
    def setUp(self):
        trayhosts.require("mutter", "dbus-daemon", "busctl", "status-notifier-watcher")
        trayhosts.start_desktop(self, "kestrune-mutter-", window_manager="mutter")
        env = self.env
        self.bus.register_host()
        self.x = self.session.connect()
        self.addCleanup(self.x.close)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.program = trayhosts.Program(self.server.address, env)
        self.addCleanup(self.program.stop)

    def wait_state(self, window, state):
        wait_for(lambda: self.x.wm_state(window) == state, TIMEOUT_S, f"WM_STATE {state}")

    def wait_minimizable(self, window, what):
        wait_for(lambda: MINIMIZE in (self.x.atoms(window, "_NET_WM_ALLOWED_ACTIONS") or []),
                 TIMEOUT_S, what)
        self.assertFalse(self.x.skips_taskbar(window), "mutter minimizes no window that skips")

    def test_window_minimizes_into_the_tray_and_comes_back(self):
        x = self.x
        window = wait_for(lambda: self.program.main_window(x), TIMEOUT_S,
                          "kestrune's window to be managed")
        service = wait_for(lambda: self.program.alive() and self.bus.listed_item(self.program.pid),
                           TIMEOUT_S, "the item to be listed")
        self.wait_state(window, "Normal")
        self.wait_minimizable(window, "mutter to allow minimizing the window")

        for round_ in ("first", "after Activate"):
            with self.subTest(round_):
                self.session.xdotool("windowminimize", window)
                self.wait_state(window, "Withdrawn")
                self.bus.busctl("call", service, "/StatusNotifierItem", trayhosts.ITEM_INTERFACE,
                                "Activate", "ii", 0, 0)
                self.wait_state(window, "Normal")
                self.wait_minimizable(window, "the window to be minimizable again")
        self.program.alive()


if __name__ == "__main__":
    run_tests()
