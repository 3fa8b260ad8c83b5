"""Kestrune in a Wayland session: sway, headless, with swaybar's tray.

Started with WAYLAND_DISPLAY set and no QT_QPA_PLATFORM, the program runs
through XWayland; swaybar shows its icon; minimized, it hides into the tray,
and a click on the icon restores it. The screenshot is kept beside the X one.
With no X server to reach, Qt's own choice, Wayland, stands.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trayhosts  # noqa: E402
from kestrune_testing import UpdateServer, run_tests, wait_for  # noqa: E402

TIMEOUT_S = trayhosts.TIMEOUT_S
SCREENSHOT = os.environ.get("KESTRUNE_WAYLAND_SCREENSHOT") or os.path.join(
    trayhosts.BUILD, "tests", "gui", "screenshot-wayland.png")
BAR_HEIGHT = 40  # rows at the top that hold swaybar, whatever its font


class SwayTray(unittest.TestCase):
    def setUp(self):
        self.server = UpdateServer(accounts=trayhosts.ACCOUNTS)
        self.addCleanup(self.server.stop)
        self.sway = trayhosts.SwaySession()
        self.addCleanup(self.sway.stop)
        self.program = trayhosts.Program(self.server.address, self.sway.env, self.sway.prefix,
                                         self.sway.uid, self.sway.gid)
        self.addCleanup(self.program.stop)

    def view(self, program=None):
        program = program or self.program
        program.alive()
        view = self.sway.view(program.pid)
        return view if view is not None and view.get("visible") else None

    def icon(self):
        self.program.alive()
        return trayhosts.find_icon(self.sway.picture(), 0, BAR_HEIGHT)

    def test_through_xwayland_icon_in_swaybar_click_restores(self):
        view = wait_for(self.view, TIMEOUT_S, "kestrune's window in sway")
        self.assertEqual(view.get("shell"), "xwayland", view)
        wait_for(lambda: self.program.alive() and self.sway.bus.listed_item(self.program.pid),
                 TIMEOUT_S, "swaybar's watcher to list the item")
        icon = wait_for(self.icon, TIMEOUT_S, "the icon in swaybar's tray")
        # The picture with the first run's log in it.
        self.server.wait_answered(1, TIMEOUT_S)
        time.sleep(0.5)
        os.makedirs(os.path.dirname(SCREENSHOT), exist_ok=True)
        self.sway.screenshot(SCREENSHOT)

        # sway minimizes only a window that has not the focus.
        self.sway.swaymsg("workspace", "2")
        self.sway.run("xdotool", "windowminimize", view["window"])
        wait_for(lambda: self.program.alive() and self.sway.view(self.program.pid) is None,
                 TIMEOUT_S, "the window to hide into the tray")
        self.sway.click(*icon)
        # Mapped again is restored: on which workspace sway then puts the
        # window is sway's choice, not the program's.
        try:
            wait_for(lambda: self.program.alive() and self.sway.view(self.program.pid),
                     TIMEOUT_S, "the window restored by a click on the icon")
        except TimeoutError as error:
            raise AssertionError(f"{error}\nsway's log:\n{self.sway.log_tail()}\n"
                                 f"kestrune's output:\n{self.program.output()}") from None

    def test_without_an_x_server_qt_chooses(self):
        env = dict(self.sway.env, DISPLAY=unused_display())
        program = trayhosts.Program(self.server.address, env, self.sway.prefix, self.sway.uid,
                                    self.sway.gid)
        self.addCleanup(program.stop)
        view = wait_for(lambda: self.view(program), TIMEOUT_S, "the second window in sway")
        self.assertEqual(view.get("shell"), "xdg_shell", view)


def unused_display():
    number = 1000
    while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    return f":{number}"


if __name__ == "__main__":
    run_tests()
