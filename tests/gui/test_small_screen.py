"""The window on an 800 x 600 Xvfb screen with openbox and a tray: its
designed place would put its right edge past the screen's, so it opens
moved into the work area, its client area as designed."""

import os
import sys
import tempfile
import unittest

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(_ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
import xsession  # noqa: E402
from kestrune_testing import (  # noqa: E402
    CLIENT_SIZE, FRAME_ORIGIN, WindowProgram, refusing_address, run_tests, wait_for)

KESTRUNE = xsession.KESTRUNE
SCREEN = (800, 600)
TIMEOUT_S = 20.0
# How long the window may take to come to rest after it is mapped.
SETTLE_S = 3.0

session = None


def setUpModule():
    global session
    session = xsession.start_for_module(*SCREEN)


def tearDownModule():
    if session is not None:
        session.stop()


class Kestrune(WindowProgram):
    def __init__(self, server):
        self.dir = tempfile.mkdtemp(prefix="kestrune-small-screen-")
        self.start([KESTRUNE, server], session.env)


def frame_rect(x, window):
    geometry = x.geometry(window)
    left, right, top, bottom = x.cardinals(window, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
    return (geometry.x - left, geometry.y - top, geometry.x + geometry.width + right,
            geometry.y + geometry.height + bottom)


class SmallScreen(unittest.TestCase):
    def test_the_window_opens_inside_the_work_area(self):
        with refusing_address() as server, session.connect() as x:
            program = Kestrune(server)
            try:
                window = wait_for(lambda: program.main_window(x), TIMEOUT_S,
                                  "the window to be managed")
                wait_for(lambda: x.geometry(window).viewable, TIMEOUT_S, "the window to map")
                # The window manager's own idea of the work area, panels
                # and all, for the one desktop.
                area_left, area_top, area_width, area_height = \
                    x.cardinals(x.root, "_NET_WORKAREA")[:4]
                work = (area_left, area_top, area_left + area_width, area_top + area_height)
                self.assertLess(work[2], FRAME_ORIGIN[0] + CLIENT_SIZE[0])

                def inside():
                    left, top, right, bottom = frame_rect(x, window)
                    return (left >= work[0] and top >= work[1] and right <= work[2]
                            and bottom <= work[3])
                wait_for(inside, SETTLE_S,
                         f"the frame {frame_rect(x, window)} to lie within {work}")
                geometry = x.geometry(window)
                # Moved, not shrunk: it fits once moved, and the height
                # needed no change.
                self.assertEqual((geometry.width, geometry.height), CLIENT_SIZE)
                self.assertEqual(frame_rect(x, window)[1], FRAME_ORIGIN[1])
                self.assertEqual(frame_rect(x, window)[2], work[2])
            finally:
                program.stop()


if __name__ == "__main__":
    run_tests()
