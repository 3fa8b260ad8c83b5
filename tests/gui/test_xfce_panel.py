"""Kestrune in a real panel: Debian's xfce4-panel, a StatusNotifierItem host,
along the top of Xvfb with openbox.

The panel draws the icon; a left click on it restores the minimized window;
the menu the panel draws from the exported one has "Restore" above "Exit",
and each does what it says.
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trayhosts  # noqa: E402
import xsession  # noqa: E402
from kestrune_testing import UpdateServer, run_tests, wait_for  # noqa: E402

TIMEOUT_S = trayhosts.TIMEOUT_S
MENU_TYPES = ("_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")


class XfcePanel(unittest.TestCase):
    def setUp(self):
        trayhosts.require("xfce4-panel", "dbus-daemon", "busctl")
        self.session = xsession.XSession().start(tray=False)
        self.addCleanup(self.session.stop)
        self.server = UpdateServer(accounts=trayhosts.ACCOUNTS)
        self.addCleanup(self.server.stop)
        self.panel = trayhosts.XfcePanel(self.session)
        self.addCleanup(self.panel.stop)
        self.x = self.session.connect()
        self.addCleanup(self.x.close)
        self.program = trayhosts.Program(self.server.address, self.panel.env)
        self.addCleanup(self.program.stop)

    def picture(self):
        shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.session.env,
                              stdin=subprocess.DEVNULL, capture_output=True, check=True,
                              timeout=60)
        return trayhosts.read_ppm(shot.stdout)

    def icon(self):
        self.program.alive()
        return trayhosts.find_icon(self.picture(), 0, trayhosts.XfcePanel.SIZE)

    def wait_state(self, window, state):
        wait_for(lambda: self.x.wm_state(window) == state, TIMEOUT_S, f"WM_STATE {state}")

    def open_menu(self, icon):
        self.session.click(*icon, button=3)

        def menu():
            for window in self.x.children(self.x.root):
                geometry = self.x.geometry(window)
                if geometry is not None and geometry.viewable and \
                        set(MENU_TYPES) & set(self.x.atoms(window, "_NET_WM_WINDOW_TYPE") or []):
                    return geometry
            return None
        return wait_for(menu, TIMEOUT_S, "the panel's menu to open")

    def test_icon_drawn_click_restores_menu_has_restore_and_exit(self):
        x = self.x
        window = wait_for(lambda: self.program.main_window(x), TIMEOUT_S,
                          "kestrune's window to be managed")
        wait_for(lambda: x.skips_taskbar(window), TIMEOUT_S, "the panel to show the item")
        icon = wait_for(self.icon, TIMEOUT_S, "the icon in the panel")

        self.session.xdotool("windowminimize", window)
        self.wait_state(window, "Withdrawn")
        self.session.click(*icon)
        self.wait_state(window, "Normal")

        self.session.xdotool("windowminimize", window)
        self.wait_state(window, "Withdrawn")
        menu = self.open_menu(icon)
        # Two items of one height: Restore in the upper half, Exit below.
        self.session.click(menu.x + menu.width // 2, menu.y + menu.height // 4)
        self.wait_state(window, "Normal")

        menu = self.open_menu(icon)
        self.session.click(menu.x + menu.width // 2, menu.y + menu.height * 3 // 4)
        self.assertEqual(self.program.wait_exit(), 0, self.program.output())


if __name__ == "__main__":
    run_tests()
