"""One window program per user and display: a second start on Xvfb (openbox,
trayer) shows the running program's window again, out of the tray, and
ends with status 0 at once; the first one goes on."""

import os
import sys
import tempfile
import unittest

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(_ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
import xsession  # noqa: E402
from kestrune_testing import WindowProgram, refusing_address, run_tests, wait_for  # noqa: E402

KESTRUNE = xsession.KESTRUNE
TIMEOUT_S = 20.0
# What "at once" allows on a loaded machine: well under the window's own start.
SECOND_START_S = 5.0

session = None


def setUpModule():
    global session
    session = xsession.start_for_module()


def tearDownModule():
    if session is not None:
        session.stop()


class Kestrune(WindowProgram):
    EXIT_TIMEOUT_S = SECOND_START_S

    def __init__(self, server):
        self.dir = tempfile.mkdtemp(prefix="kestrune-single-")
        self.start([KESTRUNE, server], session.env)


class SecondStart(unittest.TestCase):
    def test_a_second_start_shows_the_running_window_and_ends(self):
        with refusing_address() as server, session.connect() as x:
            first = Kestrune(server)
            try:
                window = wait_for(lambda: first.main_window(x), TIMEOUT_S,
                                  "the window to be managed")
                wait_for(lambda: session.docked_icon(x, first.pid), TIMEOUT_S,
                         "the icon to dock in trayer's panel")
                session.xdotool("windowminimize", window)
                wait_for(lambda: not x.geometry(window).viewable, TIMEOUT_S,
                         "the window to hide into the tray")

                second = Kestrune(server)
                try:
                    self.assertEqual(second.wait_exit(), 0, second.output())
                    self.assertEqual(second.output(), "")
                finally:
                    second.stop()
                wait_for(lambda: x.geometry(window).viewable, TIMEOUT_S,
                         "the running window to show again")
                self.assertTrue(first.alive())
            finally:
                first.stop()


if __name__ == "__main__":
    run_tests()
