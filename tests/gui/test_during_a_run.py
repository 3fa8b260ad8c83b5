"""The window while a run waits for a server that never answers.

The run waits on a thread of its own: meanwhile the window answers the
window manager's ping, and Alt+F4 or Exit in the tray menu end the program
at once, with status 0 and the tray icon gone, long before the connect
would give up. One session (Xvfb + openbox + trayer) for the module; each
test starts its own kestrune against a listener that never completes a
handshake.
"""

import contextlib
import os
import sys
import tempfile
import time
import unittest

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(_ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
import xsession  # noqa: E402
from kestrune_testing import (  # noqa: E402
    WindowProgram, connecting, handshake_never_completes, run_tests, wait_for)

KESTRUNE = xsession.KESTRUNE
# Generous for a loaded machine, and still far below the 21 s a connect
# takes to give up: a window that waited for the run could not make it.
TIMEOUT_S = 15.0
# What a desktop allows before it calls a window "not responding".
PING_TIMEOUT_S = 5.0
# Ending must not wait for the run: well inside the time the connect has left.
EXIT_TIMEOUT_S = 5.0

session = None


def setUpModule():
    global session
    session = xsession.start_for_module()


def tearDownModule():
    if session is not None:
        session.stop()


class Kestrune(WindowProgram):
    EXIT_TIMEOUT_S = EXIT_TIMEOUT_S

    def __init__(self, server):
        self.dir = tempfile.mkdtemp(prefix="kestrune-during-a-run-")
        with open(os.path.join(self.dir, "morvath.ini"), "wb") as out:
            out.write(b"username: alice\npassword: secret\n")
        self.start([KESTRUNE, server], session.env)

    def timed_exit(self):
        """The exit status, and the seconds until it came."""
        start = time.monotonic()
        status = self.wait_exit()
        return status, time.monotonic() - start


class DuringARun(unittest.TestCase):
    @contextlib.contextmanager
    def waiting_program(self):
        """A kestrune whose first run waits for a handshake, its window mapped."""
        with handshake_never_completes() as server, session.connect() as x:
            program = Kestrune(server)
            try:
                window = wait_for(lambda: program.main_window(x), TIMEOUT_S,
                                  "kestrune's window to be managed")
                wait_for(lambda: connecting(program.pid), TIMEOUT_S, "the run to connect")
                yield program, x, window
            finally:
                program.stop()

    def test_window_answers_the_window_manager_while_the_run_waits(self):
        with self.waiting_program() as (program, x, window):
            for _ in range(3):
                self.assertTrue(x.round_trip(window, PING_TIMEOUT_S), "no answer to _NET_WM_PING")
                self.assertTrue(connecting(program.pid), "the run no longer waits")

    def test_alt_f4_ends_the_program_during_a_run(self):
        with self.waiting_program() as (program, x, window):
            session.key(window, "alt+F4")
            status, seconds = program.timed_exit()
            self.assertEqual(status, 0, program.output())
            print(f"exit after Alt+F4 during a run: {seconds:.2f} s", file=sys.stderr)

    def test_exit_in_the_tray_menu_ends_the_program_during_a_run(self):
        with self.waiting_program() as (program, x, window):
            icon = wait_for(lambda: session.docked_icon(x, program.pid), TIMEOUT_S,
                            "the tray icon to dock in trayer's panel")
            session.click(*x.geometry(icon).center, button=3)
            menu = wait_for(lambda: self.shown_menu(x, program.pid), TIMEOUT_S,
                            "the tray menu to open")
            # Two items, Restore above Exit: the lower quarter is Exit.
            session.click(menu.x + menu.width // 2, menu.y + menu.height * 3 // 4)
            status, seconds = program.timed_exit()
            self.assertEqual(status, 0, program.output())
            print(f"exit from the tray menu during a run: {seconds:.2f} s", file=sys.stderr)
            wait_for(lambda: not x.exists(icon), TIMEOUT_S, "the icon window to go")

    @staticmethod
    def shown_menu(x, pid):
        for window in x.children(x.root):
            if x.pid(window) != pid or "_NET_WM_WINDOW_TYPE_TOOLTIP" in (
                    x.atoms(window, "_NET_WM_WINDOW_TYPE") or []):
                continue
            geometry = x.geometry(window)
            if geometry is not None and geometry.viewable and geometry.override_redirect:
                return geometry
        return None


if __name__ == "__main__":
    run_tests()
