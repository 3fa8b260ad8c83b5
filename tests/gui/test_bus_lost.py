"""Kestrune when its session bus goes away while the window is in the tray.

Xvfb with openbox, a private session bus with the bare
status-notifier-watcher and a host registered with busctl: the window is
hidden into the tray, then the bus daemon ends. The window must come back
minimized with a taskbar entry within three seconds; once a new bus runs at
the same address, with a watcher and a host, the item is listed there and
the window hides into the tray again and comes back on Activate.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trayhosts  # noqa: E402
from kestrune_testing import run_tests, wait_for  # noqa: E402

TIMEOUT_S = trayhosts.TIMEOUT_S
BACK_WITHOUT_BUS_S = 3.0


class LostBus(unittest.TestCase):
    def setUp(self):
        trayhosts.require("dbus-daemon", "busctl", "status-notifier-watcher")
        trayhosts.start_desktop(self, "kestrune-bus-lost-", bus=False)
        self.start_bus()
        self.x = self.session.connect()
        self.addCleanup(self.x.close)
        # As a systemd user session gives it: without the daemon's guid,
        # which a new daemon at the same path does not share.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address.split(",guid=")[0]
        self.program = trayhosts.Program(self.server.address, self.env)
        self.addCleanup(self.program.stop)

    def start_bus(self):
        self.bus = trayhosts.SessionBus(self.work, self.env)
        self.addCleanup(self.bus.stop)
        self.watcher = trayhosts.Watcher(self.bus, self.work)
        self.addCleanup(self.watcher.stop)
        self.bus.register_host()

    def wait_state(self, window, state, timeout=TIMEOUT_S):
        wait_for(lambda: self.x.wm_state(window) == state, timeout, f"WM_STATE {state}")

    def hide_into_tray(self, window):
        service = wait_for(lambda: self.program.alive() and self.bus.listed_item(self.program.pid),
                           TIMEOUT_S, "the item to be listed")
        wait_for(lambda: self.x.skips_taskbar(window), TIMEOUT_S, "the taskbar entry to go")
        self.session.xdotool("windowminimize", window)
        self.wait_state(window, "Withdrawn")
        return service

    def test_window_comes_back_without_a_bus_and_hides_again_on_a_new_one(self):
        x = self.x
        window = wait_for(lambda: self.program.main_window(x), TIMEOUT_S,
                          "kestrune's window to be managed")
        self.hide_into_tray(window)

        # The bus alone: the watcher, which goes with it, must not be the
        # one to tell the program.
        self.bus.stop()
        self.wait_state(window, "Iconic", BACK_WITHOUT_BUS_S)
        self.assertFalse(x.skips_taskbar(window), "a taskbar entry with no tray to go to")

        self.start_bus()
        self.session.xdotool("windowactivate", window)
        self.wait_state(window, "Normal")
        service = self.hide_into_tray(window)
        self.bus.busctl("call", service, "/StatusNotifierItem", trayhosts.ITEM_INTERFACE,
                        "Activate", "ii", 0, 0)
        self.wait_state(window, "Normal")
        self.program.alive()


if __name__ == "__main__":
    run_tests()
