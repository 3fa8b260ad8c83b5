"""Kestrune on a desktop without a notification area, and one that gains
and loses one: Xvfb and openbox alone, then trayer, then trayer gone.

While there is no tray the window keeps its taskbar entry and minimizes as
an ordinary window; a tray that starts gets the icon, the entry goes and
minimizing hides into the tray; the tray killed again gives the entry back
and the hidden window comes back minimized. A tray that takes the system
tray's selection but never embeds the icon is no tray either.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trayhosts  # noqa: E402
import xsession  # noqa: E402
from kestrune_testing import UpdateServer, run_tests, wait_for  # noqa: E402

TIMEOUT_S = trayhosts.TIMEOUT_S


class WithoutTray(unittest.TestCase):
    def setUp(self):
        self.session = xsession.XSession().start(tray=False)
        self.addCleanup(self.session.stop)
        self.server = UpdateServer(accounts=trayhosts.ACCOUNTS)
        self.addCleanup(self.server.stop)
        self.x = self.session.connect()
        self.addCleanup(self.x.close)
        self.program = trayhosts.Program(self.server.address, self.session.env)
        self.addCleanup(self.program.stop)

    def wait_state(self, window, state):
        wait_for(lambda: self.x.wm_state(window) == state, TIMEOUT_S, f"WM_STATE {state}")

    def test_window_stays_reachable_until_a_tray_comes_and_after_it_goes(self):
        x = self.x
        window = wait_for(lambda: self.program.main_window(x), TIMEOUT_S,
                          "kestrune's window to be managed")
        self.wait_state(window, "Normal")
        self.assertFalse(x.skips_taskbar(window), "a taskbar entry with no tray to go to")

        self.session.xdotool("windowminimize", window)
        self.wait_state(window, "Iconic")
        self.assertFalse(x.skips_taskbar(window))
        self.session.xdotool("windowactivate", window)
        self.wait_state(window, "Normal")

        self.session.start_tray()
        wait_for(lambda: self.session.docked_icon(x, self.program.pid), TIMEOUT_S,
                 "the icon to dock in the tray that started")
        wait_for(lambda: x.skips_taskbar(window), TIMEOUT_S, "the taskbar entry to go")
        self.session.xdotool("windowminimize", window)
        self.wait_state(window, "Withdrawn")

        self.session.stop_tray()
        self.wait_state(window, "Iconic")
        wait_for(lambda: not x.skips_taskbar(window), TIMEOUT_S, "the taskbar entry to return")
        self.program.alive()

    def test_tray_that_never_embeds_the_icon_is_no_tray(self):
        x = self.x
        window = wait_for(lambda: self.program.main_window(x), TIMEOUT_S,
                          "kestrune's window to be managed")
        self.wait_state(window, "Normal")
        with self.session.connect() as tray:
            owner = tray.own_selection("_NET_SYSTEM_TRAY_S0")
            self.assertTrue(tray.wait_message(owner, "_NET_SYSTEM_TRAY_OPCODE", TIMEOUT_S),
                            "the program asks the tray to embed its icon")
            # Through the turn of the program's event loop that saw the tray.
            self.assertTrue(x.round_trip(window, TIMEOUT_S))
            self.session.xdotool("windowminimize", window)
            self.wait_state(window, "Iconic")
            # A window hidden into that tray would go on from Iconic to
            # Withdrawn in the turns that follow the minimizing.
            for _ in range(2):
                self.assertTrue(x.round_trip(window, TIMEOUT_S))
            self.assertEqual(x.wm_state(window), "Iconic")
            self.assertFalse(x.skips_taskbar(window))
        self.program.alive()


if __name__ == "__main__":
    run_tests()
