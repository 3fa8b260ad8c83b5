"""Kestrune on a real X server, driven the way a user drives it.

One session (Xvfb + openbox + trayer) and one update server on loopback
for the whole module. The steps of RunningProgram build on each other
(minimize before restore, restore before clicking the button), so they
are numbered and share one kestrune process; the close box gets its own.
"""

import collections
import os
import re
import struct
import sys
import tempfile
import time
import unittest
import urllib.parse

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(_ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
import xsession  # noqa: E402
from kestrune_testing import (  # noqa: E402
    BUTTON, CLIENT_SIZE, FRAME_ORIGIN, UPDATE_SERVER, StepwiseTestCase, UpdateServer,
    WindowProgram, run_tests, stop_process, wait_for)

KESTRUNE = xsession.KESTRUNE
# The window after its first run. Into the build tree: the README's copy in
# docs/ changes only on purpose, through scripts/refresh-screenshot.
SCREENSHOT = os.environ.get("KESTRUNE_SCREENSHOT") or os.path.join(
    _ROOT, "build", "tests", "gui", "screenshot.png")

SETTINGS = b"username: alice\npassword: secret\n"
ACCOUNTS = "alice:secret\n"
START_DELAY_S = 1.0
# When the timer's next tick would be due, after one that made a request:
# Qt's coarse timers may fire up to 5 % late.
NEXT_TICK_DUE_S = START_DELAY_S * 1.05 + 0.05
# From a tick to its run's request reaching the server on loopback.
REQUEST_AFTER_TICK_S = 0.5
# Generous: a loaded CI machine may be slow to start Qt or to answer.
TIMEOUT_S = 20.0
FD_RUNS = 20

session = None
server = None


def setUpModule():
    global session, server
    for name, path in (("KESTRUNE", KESTRUNE), ("UPDATE_SERVER", UPDATE_SERVER)):
        if not os.path.isfile(path):
            raise RuntimeError(f"{name} does not name a file: {path!r} (build kestrune, or set it)")
    session = xsession.XSession().start()
    try:
        server = UpdateServer(accounts=ACCOUNTS)
    except BaseException:
        session.stop()
        raise


def tearDownModule():
    if server is not None:
        server.stop()
    if session is not None:
        session.stop()


def query(request):
    line = request.split(b"\r\n", 1)[0].decode("latin-1")
    target = line.split(" ")[1]
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(target).query))


def png_size(path):
    with open(path, "rb") as image:
        header = image.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG")
    return struct.unpack(">II", header[16:24])


def descriptor_kinds(pid):
    """What the process has open, by kind: sockets, pipes and eventfds are
    told apart but not numbered, so a descriptor closed and reopened for
    the next run counts as the same one."""
    kinds = collections.Counter()
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except FileNotFoundError:
            continue
        kinds[re.sub(r"\[\d+\]$", "", target)] += 1
    return kinds


class Kestrune(WindowProgram):
    """One kestrune process in its own working directory."""

    EXIT_TIMEOUT_S = TIMEOUT_S

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kestrune-real-x-run-")
        with open(os.path.join(self.dir, "morvath.ini"), "wb") as out:
            out.write(SETTINGS)
        self.started = time.time()  # wall clock, to compare with file times
        self.start([KESTRUNE, server.address], session.env)

    def tray_icon(self, x):
        """Our icon window, if it is docked in the current tray panel."""
        self.alive()
        return session.docked_icon(x, self.pid)

    def menus(self, x):
        """Our shown override-redirect top-level windows but tooltips (Qt
        marks the tray menu as a plain normal window, not a popup menu)."""
        found = []
        for window in x.children(x.root):
            if x.pid(window) != self.pid or "_NET_WM_WINDOW_TYPE_TOOLTIP" in (
                    x.atoms(window, "_NET_WM_WINDOW_TYPE") or []):
                continue
            geometry = x.geometry(window)
            if geometry is not None and geometry.viewable and geometry.override_redirect:
                found.append((window, geometry))
        return found


def wait_mapped(x, window, mapped=True):
    def state():
        geometry = x.geometry(window)
        return geometry is not None and geometry.viewable == mapped
    wait_for(state, TIMEOUT_S, f"window {window:#x} to be {'' if mapped else 'un'}mapped")


class RunningProgram(StepwiseTestCase):
    """The life of one kestrune process, from start to Exit in the tray menu."""

    program = None
    window = None

    @classmethod
    def setUpClass(cls):
        cls.x = session.connect()
        # Other tests share the server: count this program's requests from here.
        cls.base = server.count()
        cls.program = Kestrune()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.x.close()

    def settle(self):
        """Two round trips through the program's event loop: whatever the
        loop had to do when the first ping came (a tick that was due, a
        repaint) is done once the second is answered, since the first may be
        answered in the very turn that does it."""
        with session.connect() as x:
            for _ in range(2):
                self.assertTrue(x.round_trip(self.window, TIMEOUT_S), "kestrune answered no ping")

    def assert_no_request_after(self, count):
        """The timer is off after a run. Were it on, it would tick again an
        interval after the tick that made request `count`, and the run the
        tick starts would ask the server at once, on loopback."""
        due = os.stat(server.request_path(count)).st_mtime + NEXT_TICK_DUE_S
        wait_for(lambda: server.count() > count or time.time() >= due, TIMEOUT_S,
                 "the timer's next tick to be due")
        self.settle()
        with self.assertRaises(TimeoutError):
            wait_for(lambda: server.count() > count, REQUEST_AFTER_TICK_S, "a further request")

    def click_update_now(self):
        x, y, width, height = BUTTON
        origin = self.x.geometry(self.window)
        session.click(origin.x + x + width // 2, origin.y + y + height // 2)

    def test_01_window_and_tray_icon_appear(self):
        x = self.x
        window = wait_for(lambda: self.program.main_window(x), TIMEOUT_S,
                                   "kestrune's window to be managed")
        RunningProgram.window = window
        wait_mapped(x, window)
        wait_for(lambda: x.skips_taskbar(window), TIMEOUT_S,
                          "_NET_WM_STATE_SKIP_TASKBAR on the window")
        self.assertEqual(x.text(window, "_NET_WM_NAME"), "Kestrune")
        geometry = x.geometry(window)
        self.assertEqual((geometry.width, geometry.height), CLIENT_SIZE)
        left, right, top, bottom = x.cardinals(window, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
        self.assertEqual((geometry.x - left, geometry.y - top), FRAME_ORIGIN)

        icon = wait_for(lambda: self.program.tray_icon(x), TIMEOUT_S,
                                 "the tray icon to dock in trayer's panel")
        self.assertEqual(x.text(icon, "_NET_WM_NAME"), "Kestrune")

    def test_02_first_run_a_second_after_start(self):
        first = self.base + 1
        wait_for(lambda: server.count() >= first, TIMEOUT_S, "the first update request")
        # When the server wrote the request down, not when we noticed.
        elapsed = os.stat(server.request_path(first)).st_mtime - self.program.started
        # Qt's coarse timers may fire up to 5 % early; the upper bound only
        # has to tell "about a second" from "some later event".
        self.assertGreaterEqual(elapsed, 0.9 * START_DELAY_S)
        self.assertLess(elapsed, START_DELAY_S + 3.0)
        server.wait_answered(first, TIMEOUT_S)
        fields = query(server.requests()[first - 1])
        self.assertEqual((fields.get("username"), fields.get("password")), ("alice", "secret"))

        # The log is written once the reply is in, and painted after that.
        self.settle()
        os.makedirs(os.path.dirname(SCREENSHOT), exist_ok=True)
        session.screenshot(self.window, SCREENSHOT)
        self.assertEqual(png_size(SCREENSHOT), CLIENT_SIZE)
        self.assert_no_request_after(first)

    def test_03_minimize_hides_into_the_tray(self):
        x = self.x
        session.xdotool("windowminimize", self.window)
        wait_mapped(x, self.window, mapped=False)
        wait_for(lambda: x.wm_state(self.window) == "Withdrawn", TIMEOUT_S,
                          "the window to be withdrawn rather than iconified")
        # The window manager drops the state as it lets the window go, and
        # the program puts it back once it sees that happen.
        wait_for(lambda: x.skips_taskbar(self.window), TIMEOUT_S,
                 "the withdrawn window to keep _NET_WM_STATE_SKIP_TASKBAR")
        self.assertIsNotNone(self.program.tray_icon(x))

    def test_04_double_click_on_the_icon_restores(self):
        x = self.x
        icon = self.program.tray_icon(x)
        session.click(*x.geometry(icon).center, repeat=2)
        wait_mapped(x, self.window)
        wait_for(lambda: x.wm_state(self.window) == "Normal", TIMEOUT_S,
                          "WM_STATE Normal after restoring")
        wait_for(lambda: x.skips_taskbar(self.window), TIMEOUT_S,
                          "_NET_WM_STATE_SKIP_TASKBAR after restoring")

    def test_05_update_now_runs_once_more(self):
        before = server.count()
        self.click_update_now()
        wait_for(lambda: server.count() > before, TIMEOUT_S,
                          "a request after clicking Update Now")
        server.wait_answered(before + 1, TIMEOUT_S)
        self.assert_no_request_after(before + 1)

    def test_06_icon_comes_back_with_a_new_tray_host(self):
        x = self.x
        session.stop_tray()
        session.start_tray()
        # tray_icon() looks only inside the panel of the running trayer.
        wait_for(lambda: self.program.tray_icon(x), TIMEOUT_S,
                          "the icon to dock in the restarted tray")

    def test_07_repeated_runs_keep_descriptors(self):
        pid = self.program.pid
        count = server.count()
        server.wait_answered(count, TIMEOUT_S)
        before = descriptor_kinds(pid)
        for _ in range(FD_RUNS):
            self.click_update_now()
            wait_for(lambda: server.count() > count, TIMEOUT_S,
                              "a request after clicking Update Now")
            count += 1
            server.wait_answered(count, TIMEOUT_S)
        self.assertEqual(server.count(), count)
        # The client closes its socket before the server logs the exchange,
        # but it may take a moment to finish the run after that.
        try:
            wait_for(lambda: descriptor_kinds(pid) == before, 5.0,
                              "the descriptors to settle")
        except TimeoutError:
            self.assertEqual(descriptor_kinds(pid), before,
                             f"open descriptors changed over {FD_RUNS} runs")

    def test_08_exit_from_the_tray_menu(self):
        x = self.x
        icon = self.program.tray_icon(x)
        session.click(*x.geometry(icon).center, button=3)
        menus = wait_for(lambda: self.program.menus(x), TIMEOUT_S,
                                  "the tray menu to open")
        self.assertEqual(len(menus), 1, menus)
        geometry = menus[0][1]
        # Two items, Restore above Exit: the lower quarter is Exit.
        session.click(geometry.x + geometry.width // 2, geometry.y + geometry.height * 3 // 4)
        self.assertEqual(self.program.wait_exit(), 0, self.program.output())
        wait_for(lambda: not x.exists(icon), TIMEOUT_S, "the icon window to go")


class CloseBox(unittest.TestCase):
    def test_alt_f4_ends_the_program(self):
        with session.connect() as x:
            program = Kestrune()
            try:
                window = wait_for(lambda: program.main_window(x), TIMEOUT_S,
                                           "kestrune's window to be managed")
                wait_mapped(x, window)
                session.key(window, "alt+F4")
                self.assertEqual(program.wait_exit(), 0, program.output())
            finally:
                program.stop()


if __name__ == "__main__":
    run_tests()
