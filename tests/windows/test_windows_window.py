"""kestrune.exe under wine on a real X server, driven the way a user drives it.

One X session (Xvfb, openbox, trayer at a fixed width: with its automatic
width wine may keep the tray's first 2-pixel size, too small to click), one
wine server and one update server on loopback for the whole module. A
probe built with the same toolchain (kestrune_probe.exe) reads what only
Windows can tell (texts, rectangles, styles, focus, handle counts)
through a pipe; xdotool moves the mouse.

Needs KESTRUNE_EXE, KESTRUNE_UPDATE_EXE, PROBE_EXE, WINE, WINESERVER and an
initialised WINEPREFIX; KESTRUNE_SCREENSHOT names where the window's
picture goes. The steps of RunningProgram build on each other, so they are
numbered and share one kestrune.exe process.
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(_TESTS, "support"))
sys.path.insert(0, os.path.join(_TESTS, "gui"))
import xsession  # noqa: E402
from kestrune_testing import (  # noqa: E402
    BANNER, BUTTON, CLIENT_SIZE, FRAME_ORIGIN, SETTINGS_FILE, STATUS, StepwiseTestCase,
    UpdateServer, WindowProgram, handshake_never_completes, settings_text, stop_process,
    wait_for)

KESTRUNE_EXE = os.environ.get("KESTRUNE_EXE", "")
KESTRUNE_UPDATE_EXE = os.environ.get("KESTRUNE_UPDATE_EXE", "")
PROBE_EXE = os.environ.get("PROBE_EXE", "")
WINE = os.environ.get("WINE", "wine64")
WINESERVER = os.environ.get("WINESERVER", "wineserver")
SCREENSHOT = os.environ.get("KESTRUNE_SCREENSHOT", "")

SETTINGS = settings_text(line_end=b"\r\n")
ACCOUNTS = "alice:s3cret\n"
TIMER_S = 1.0
# What a desktop allows before it calls a window "not responding".
PING_TIMEOUT_S = 5.0
# Windows' double-click time is 500 ms: a click left alone that long is single.
DOUBLE_CLICK_S = 0.5
# Generous: wine is slow to start on a loaded machine.
TIMEOUT_S = 30.0
HANDLE_RUNS = 20
DPI_AWARENESS_PER_MONITOR_AWARE = 2
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"

session = None
server = None
probe = None


def setUpModule():
    global session, server
    for name, path in (("KESTRUNE_EXE", KESTRUNE_EXE), ("KESTRUNE_UPDATE_EXE", KESTRUNE_UPDATE_EXE),
                       ("PROBE_EXE", PROBE_EXE)):
        if not os.path.isfile(path):
            raise RuntimeError(f"{name} does not name a file: {path!r}")
    session = xsession.XSession(tray_width=64).start()
    try:
        # A wine server of this session's own: the desktop process it starts
        # with the first window draws on this display, and the tray icons
        # live in that process.
        subprocess.run([WINESERVER, "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-p"], env=wine_env(), check=True)
        server = UpdateServer(accounts=ACCOUNTS)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    # The X server goes whatever else fails: nothing else would end it.
    try:
        if probe is not None:
            probe.stop()
        if server is not None:
            server.stop()
    finally:
        if session is not None:
            subprocess.run([WINESERVER, "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
            session.stop()


def wine_env():
    return session.env


class Probe:
    """kestrune_probe.exe under wine: one command a line, one JSON line back."""

    def __init__(self):
        self.process = subprocess.Popen([WINE, PROBE_EXE], env=wine_env(), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._pending = b""

    def ask(self, command):
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()
        # Reads the raw pipe: wine's services may hold it open, so no EOF
        # can be waited for, only the line.
        fd = self.process.stdout.fileno()
        deadline = time.monotonic() + TIMEOUT_S
        while b"\n" not in self._pending:
            if time.monotonic() > deadline:
                raise TimeoutError(f"the probe did not answer {command!r}")
            os.set_blocking(fd, False)
            try:
                chunk = os.read(fd, 65536)
            except BlockingIOError:
                time.sleep(0.01)
                continue
            if not chunk:
                raise RuntimeError(f"the probe ended while asked {command!r}")
            self._pending += chunk
        line, _, self._pending = self._pending.partition(b"\n")
        return json.loads(line.decode("utf-8"))

    def stop(self):
        try:
            self.process.stdin.write(b"quit\n")
            self.process.stdin.close()
            self.process.wait(TIMEOUT_S)
        except (OSError, subprocess.TimeoutExpired):
            stop_process(self.process)
        self.process.stdout.close()


def ask(command):
    global probe
    if probe is None:
        probe = Probe()
    return probe.ask(command)


def log_lines(state):
    # Each line of the log ends with its own line end.
    text = state["log"]
    return text.split("\r\n")[:-1] if text else []


def run_command(work, *arguments):
    """kestrune-update.exe in `work`: its output lines."""
    out_path = os.path.join(work, "command.out")
    with open(out_path, "wb") as out:
        subprocess.run([WINE, KESTRUNE_UPDATE_EXE, *arguments], cwd=work, env=wine_env(),
                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                       timeout=TIMEOUT_S * 3)
    with open(out_path, "rb") as out:
        return out.read().replace(b"\r\n", b"\n").decode("utf-8").split("\n")[:-1]


class Kestrune(WindowProgram):
    """One kestrune.exe in its own working directory."""

    NAME = "kestrune.exe"
    # Wine names the X window's class after the executable.
    WM_CLASS = ("kestrune.exe",) * 2
    EXIT_TIMEOUT_S = TIMEOUT_S

    def __init__(self, settings_link=None, server_address=None, options=()):
        self.dir = tempfile.mkdtemp(prefix="kestrune-wine-window-")
        settings = os.path.join(self.dir, SETTINGS_FILE)
        if settings_link is not None:
            os.symlink(settings_link, settings)
        else:
            with open(settings, "wb") as out:
                out.write(SETTINGS)
        self.started = time.time()  # wall clock, to compare with file times
        self.start([WINE, KESTRUNE_EXE, *options, server_address or server.address], wine_env())

    def wait_mapped(self, x):
        window = wait_for(lambda: self.main_window(x), TIMEOUT_S, "the window to be managed")
        wait_for(lambda: x.geometry(window).viewable, TIMEOUT_S, "the window to be mapped")
        return window


def tray_icon(x):
    """The icon docked in trayer's panel. Wine draws every program's icons
    in its desktop process, so the icon's window is that process's."""
    panel = session.tray_panel(x)
    if panel is None:
        return None
    for window in x.descendants(panel):
        geometry = x.geometry(window)
        if x.wm_class(window) == ("explorer.exe",) * 2 and geometry and geometry.viewable:
            return window
    return None


def center(rect):
    left, top, right, bottom = rect
    return (left + right) // 2, (top + bottom) // 2


def bring_to_front(window):
    # Asked of the window manager, whose focus is what counts for keys, and
    # awaited in Windows' terms too: under wine a click that also has to
    # activate the window is now and then lost between openbox and wine.
    session.xdotool("windowactivate", "--sync", window)
    wait_for(lambda: ask("state")["foreground"], TIMEOUT_S, "the window to be in front")


def close_with_alt_f4(window):
    """The window manager's close, once the window has the keyboard."""
    bring_to_front(window)
    session.xdotool("key", "--clearmodifiers", "alt+F4")


def wait_run_done():
    wait_for(lambda: STATUS + "Done." in log_lines(ask("state")), TIMEOUT_S,
             "the run's last line in the log")




class RunningProgram(StepwiseTestCase):
    """The life of one kestrune.exe, from start to Exit in the tray menu."""

    @classmethod
    def setUpClass(cls):
        cls.x = session.connect()
        cls.base = server.count()
        cls.program = Kestrune()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.x.close()

    def click_button(self):
        bring_to_front(self.window)
        session.click(*center(ask("state")["button"]))

    def wait_requests(self, count):
        try:
            wait_for(lambda: server.count() >= count, TIMEOUT_S, f"request {count}")
        except TimeoutError as error:
            raise AssertionError(f"{error}; the log reads:\n{ask('state')['log']}\n"
                                 f"the server's log:\n{server.log()}") from None
        server.wait_answered(count, TIMEOUT_S)

    def assert_no_request_after(self, count):
        # The timer is off after a run: no request follows a tick later.
        with self.assertRaises(TimeoutError):
            wait_for(lambda: server.count() > count, TIMER_S + 0.5, "a further request")

    def test_01_window_mapped_out_of_the_taskbar(self):
        x = self.x
        window = self.program.wait_mapped(x)
        RunningProgram.mapped = time.time()
        RunningProgram.window = window
        wait_for(lambda: x.skips_taskbar(window), TIMEOUT_S, "_NET_WM_STATE_SKIP_TASKBAR")
        self.assertIn("_NET_WM_ACTION_MINIMIZE", x.atoms(window, "_NET_WM_ALLOWED_ACTIONS"))
        self.assertEqual(x.text(window, "_NET_WM_NAME"), "Kestrune")

        state = ask("state")
        self.assertEqual(state["title"], "Kestrune")
        RunningProgram.window_rect = state["window"]
        self.assertEqual(tuple(state["window"][:2]), FRAME_ORIGIN)
        left, top, right, bottom = state["client"]
        self.assertEqual((right - left, bottom - top), CLIENT_SIZE)
        self.assertEqual(state["memo"], state["client"])
        bx, by, width, height = BUTTON
        self.assertEqual(state["button"], [left + bx, top + by, left + bx + width, top + by + height])
        self.assertEqual(state["button_text"], "Update Now")
        self.assertTrue(state["minimize_box"] and state["maximize_box"] and state["sizeable"])
        # No taskbar button, and not by way of a tool window.
        self.assertFalse(state["app_window"] or state["tool_window"])
        self.assertTrue(state["owner_hidden"])
        # From the manifest: the window scales itself on each monitor.
        self.assertEqual(state["dpi_awareness"], DPI_AWARENESS_PER_MONITOR_AWARE)

        wait_for(lambda: tray_icon(x), TIMEOUT_S, "the icon to dock in trayer")

    def test_02_first_run_a_second_after_start(self):
        wait_for(lambda: server.count() >= self.base + 1, TIMEOUT_S, "the first request")
        reached = os.stat(server.request_path(self.base + 1)).st_mtime
        # Created before it was mapped, the window's timer cannot have fired
        # before a second after launch, nor much later than a second after
        # the window showed.
        self.assertGreaterEqual(reached - self.program.started, TIMER_S)
        self.assertLess(reached - RunningProgram.mapped, TIMER_S + 2.0)
        server.wait_answered(self.base + 1, TIMEOUT_S)
        wait_run_done()
        lines = log_lines(ask("state"))

        # The command says the same for the same case, marker and all.
        self.assertEqual(lines, run_command(self.program.dir, server.address))
        self.assertEqual(lines[:len(BANNER)], BANNER)
        self.assertIn(STATUS + "Server returned \"Updated successfully\"", lines)

        if SCREENSHOT:
            os.makedirs(os.path.dirname(SCREENSHOT), exist_ok=True)
            session.screenshot(self.window, SCREENSHOT)
        self.assert_no_request_after(self.base + 2)

    def test_03_update_now_runs_once_more(self):
        count = server.count()
        self.click_button()
        self.wait_requests(count + 1)
        self.assert_no_request_after(count + 1)

        # The second click comes while the first one's run is still due.
        self.click_button()
        time.sleep(0.4)
        self.click_button()
        self.wait_requests(count + 2)
        self.assert_no_request_after(count + 2)

    def test_04_click_into_the_log_focuses_the_button(self):
        left, top, right, bottom = ask("state")["memo"]
        session.click(right - 50, top + 50)
        wait_for(lambda: ask("state")["focus"] == "button", TIMEOUT_S, "the button to get focus")

    def test_05_minimize_withdraws_the_window(self):
        x = self.x
        session.xdotool("windowminimize", self.window)
        wait_for(lambda: not ask("state")["visible"], TIMEOUT_S, "the window to be hidden")
        wait_for(lambda: x.wm_state(self.window) == "Withdrawn", TIMEOUT_S,
                 "the window to be withdrawn rather than iconified")
        self.assertIsNotNone(tray_icon(x))

    def test_06_single_click_does_nothing_double_click_restores(self):
        x = self.x
        icon = tray_icon(x)
        session.click(*x.geometry(icon).center)
        # Had it restored, the window would show within the double-click time.
        with self.assertRaises(TimeoutError):
            wait_for(lambda: ask("state")["visible"], 2 * DOUBLE_CLICK_S, "the window to show")

        session.click(*x.geometry(icon).center, repeat=2)
        wait_for(lambda: ask("state")["visible"], TIMEOUT_S, "the window to show")
        state = ask("state")
        self.assertFalse(state["iconic"])
        self.assertEqual(state["window"], self.window_rect)
        wait_for(lambda: x.geometry(self.window).viewable, TIMEOUT_S, "the window to be mapped")
        wait_for(lambda: x.skips_taskbar(self.window), TIMEOUT_S,
                 "_NET_WM_STATE_SKIP_TASKBAR after restoring")

    def test_07_right_click_opens_the_menu_a_click_elsewhere_closes_it(self):
        x = self.x
        session.click(*x.geometry(tray_icon(x)).center, button=3)
        wait_for(lambda: ask("menu"), TIMEOUT_S, "the menu to open")
        left, top, right, bottom = ask("state")["memo"]
        session.click(right - 50, top + 50)
        wait_for(lambda: ask("menu") is None, TIMEOUT_S, "the menu to close")

    def test_08_taskbar_created_adds_the_icon_again(self):
        x = self.x
        # What a restarted Explorer amounts to: the icon is gone, and then
        # every window hears that the taskbar was created.
        self.assertTrue(ask("delete-icon"))
        wait_for(lambda: tray_icon(x) is None, TIMEOUT_S, "the icon to go")
        self.assertTrue(ask("taskbar-created"))
        wait_for(lambda: tray_icon(x), TIMEOUT_S, "the icon to dock again")

    def test_09_repeated_runs_keep_the_handle_count(self):
        count = server.count()
        before = ask("handles")
        for _ in range(HANDLE_RUNS):
            self.click_button()
            count += 1
            self.wait_requests(count)
        self.assertEqual(server.count(), count)
        # The program finishes its run a moment after the server saw it end.
        try:
            wait_for(lambda: ask("handles") == before, 5.0, "the handle counts to settle")
        except TimeoutError:
            self.assertEqual(ask("handles"), before, f"handles changed over {HANDLE_RUNS} runs")

    def test_10_exit_from_the_tray_menu(self):
        x = self.x
        session.click(*x.geometry(tray_icon(x)).center, button=3)
        menu = wait_for(lambda: ask("menu"), TIMEOUT_S, "the menu to open")
        left, top, right, bottom = menu["rect"]
        # Two items, Restore above Exit: the lower quarter is Exit.
        session.click((left + right) // 2, top + (bottom - top) * 3 // 4)
        self.assertEqual(self.program.wait_exit(), 0, self.program.output())
        wait_for(lambda: tray_icon(x) is None, TIMEOUT_S, "the icon to go")


class CloseBox(unittest.TestCase):
    def test_close_box_ends_the_program(self):
        with session.connect() as x:
            program = Kestrune()
            try:
                window = program.wait_mapped(x)
                wait_for(lambda: tray_icon(x), TIMEOUT_S, "the icon to dock")
                # Pressed while the program waits for input, not in a run.
                wait_run_done()
                close_with_alt_f4(window)
                self.assertEqual(program.wait_exit(), 0, program.output())
                wait_for(lambda: tray_icon(x) is None, TIMEOUT_S, "the icon to go")
            finally:
                program.stop()


class SecondStart(unittest.TestCase):
    def test_a_second_start_shows_the_running_window_and_ends(self):
        with session.connect() as x:
            first = Kestrune()
            try:
                window = first.wait_mapped(x)
                wait_for(lambda: tray_icon(x), TIMEOUT_S, "the icon to dock")
                session.xdotool("windowminimize", window)
                wait_for(lambda: not ask("state")["visible"], TIMEOUT_S, "the window to hide")

                second = Kestrune()
                try:
                    self.assertEqual(second.wait_exit(), 0, second.output())
                finally:
                    second.stop()
                wait_for(lambda: ask("state")["visible"], TIMEOUT_S,
                         "the running window to show again")
                self.assertTrue(first.alive())
            finally:
                first.stop()


class StartAtLogin(unittest.TestCase):
    def test_tray_start_never_shows_the_window_and_runs(self):
        with session.connect() as x:
            requests = server.count()
            program = Kestrune(options=("--tray",))
            try:
                wait_for(lambda: tray_icon(x), TIMEOUT_S, "the icon to dock")
                wait_for(lambda: server.count() > requests, TIMEOUT_S, "the first run")
                self.assertFalse(ask("state")["visible"], "the window stays in the tray")
                self.assertIsNone(program.main_window(x))
            finally:
                program.stop()


class HighDpi(unittest.TestCase):
    """At 192 pixels per inch the designed window, twice its size, is wider
    than the 1,024 x 768 screen: it opens moved and shrunk into the work
    area. The prefix's pixels per inch count from the next start of its
    wine server, and are put back for the tests after these."""

    DPI = 192

    @classmethod
    def set_dpi(cls, dpi):
        global probe
        if probe is not None:
            probe.stop()
            probe = None
        subprocess.run([WINESERVER, "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
        if dpi is None:
            command = ["delete", DESKTOP_KEY, "/v", "LogPixels", "/f"]
        else:
            command = ["add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi),
                       "/f"]
        subprocess.run([WINE, "reg", *command], env=wine_env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT_S)
        subprocess.run([WINESERVER, "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-p"], env=wine_env(), check=True)

    @classmethod
    def setUpClass(cls):
        cls.set_dpi(cls.DPI)

    @classmethod
    def tearDownClass(cls):
        cls.set_dpi(None)

    def test_the_window_fits_the_work_area(self):
        with session.connect() as x:
            program = Kestrune()
            try:
                program.wait_mapped(x)
                state = ask("state")
                self.assertEqual(state["dpi"], self.DPI)
                left, top, right, bottom = state["window"]
                area_left, area_top, area_right, area_bottom = state["work_area"]
                self.assertLessEqual(area_right - area_left, 1024)
                self.assertTrue(area_left <= left and area_top <= top and right <= area_right
                                and bottom <= area_bottom, state)
                # Shrunk only across: the height fits at the designed top.
                self.assertEqual((left, right, top), (area_left, area_right, FRAME_ORIGIN[1]))
                self.assertEqual(state["memo"], state["client"])
            finally:
                program.stop()


class ReadError(unittest.TestCase):
    def test_read_error_shows_a_box_and_stops_the_run(self):
        count = server.count()
        with session.connect() as x:
            # A file that opens but cannot be read.
            program = Kestrune(settings_link="/proc/self/mem")
            try:
                window = program.wait_mapped(x)
                box = wait_for(lambda: ask("box"), TIMEOUT_S, "the message box")
                self.assertEqual(box["title"], "Kestrune")
                self.assertTrue(box["text"].startswith(
                    "Cannot read the settings file \"morvath.ini\": "), box["text"])
                # The run's remaining lines are not written.
                self.assertEqual(log_lines(ask("state")), BANNER)
                self.assertEqual(server.count(), count)

                self.assertTrue(ask("close-box"))
                wait_for(lambda: ask("box") is None, TIMEOUT_S, "the box to close")
                close_with_alt_f4(window)
                self.assertEqual(program.wait_exit(), 0, program.output())
            finally:
                program.stop()


class DuringARun(unittest.TestCase):
    """The window while its run waits for a handshake that never completes:
    it shows the run's first lines, answers the window manager, and ends at
    once, long before the 21 s the connect has."""

    def waiting_program(self, x, server_address):
        program = Kestrune(server_address=server_address)
        window = program.wait_mapped(x)
        wait_for(lambda: STATUS + "Contacting: " + server_address in log_lines(ask("state")),
                 TIMEOUT_S, "the contacting line")
        return program, window

    def test_lines_show_and_the_window_answers_while_the_run_waits(self):
        with handshake_never_completes() as address, session.connect() as x:
            program, window = self.waiting_program(x, address)
            try:
                lines = log_lines(ask("state"))
                self.assertEqual(lines[:len(BANNER)], BANNER)
                self.assertIn(STATUS + "Username  : alice", lines)
                self.assertNotIn(STATUS + "Done.", lines)
                for _ in range(3):
                    self.assertTrue(x.round_trip(window, PING_TIMEOUT_S), "no answer to _NET_WM_PING")
                    self.assertTrue(ask("responsive"), "the window's thread does not answer")
                self.assertNotIn(STATUS + "Done.", log_lines(ask("state")))
            finally:
                program.stop()

    def test_close_box_and_tray_exit_end_the_program_during_a_run(self):
        with handshake_never_completes() as address, session.connect() as x:
            for how in ("close box", "tray menu"):
                with self.subTest(how):
                    program, window = self.waiting_program(x, address)
                    try:
                        wait_for(lambda: tray_icon(x), TIMEOUT_S, "the icon to dock")
                        if how == "close box":
                            close_with_alt_f4(window)
                        else:
                            session.click(*x.geometry(tray_icon(x)).center, button=3)
                            menu = wait_for(lambda: ask("menu"), TIMEOUT_S, "the menu to open")
                            left, top, right, bottom = menu["rect"]
                            session.click((left + right) // 2, top + (bottom - top) * 3 // 4)
                        start = time.monotonic()
                        self.assertEqual(program.wait_exit(), 0, program.output())
                        print(f"exit by the {how} during a run: {time.monotonic() - start:.2f} s",
                              file=sys.stderr)
                        wait_for(lambda: tray_icon(x) is None, TIMEOUT_S, "the icon to go")
                    finally:
                        program.stop()


class ClickDuringARun(unittest.TestCase):
    def test_update_now_during_a_run_runs_once_more_after_it(self):
        late = {"read": True, "then": "close", "pieces": [{
            "delay_ms": 3000, "text": "HTTP/1.0 200 OK\r\n\r\n<TITLE>1015</TITLE>\r\n"}]}
        with UpdateServer(case=late) as slow, session.connect() as x:
            program = Kestrune(server_address=slow.address)
            try:
                window = program.wait_mapped(x)
                wait_for(lambda: slow.count() == 1, TIMEOUT_S, "the first request")
                bring_to_front(window)
                for _ in range(2):
                    session.click(*center(ask("state")["button"]))
                # The log is not cleared before the run has ended.
                self.assertIn(STATUS + "Contacted successfully, running CGI",
                              log_lines(ask("state")))
                slow.wait_answered(1, TIMEOUT_S)
                wait_for(lambda: slow.count() == 2, TIMEOUT_S, "the second request")
                first_end = os.stat(slow.request_path(1)).st_mtime + 3.0
                second = os.stat(slow.request_path(2)).st_mtime
                self.assertGreaterEqual(second - first_end, 0.9 * TIMER_S)
                slow.wait_answered(2, TIMEOUT_S)
                wait_for(lambda: STATUS + "Done." in log_lines(ask("state")), TIMEOUT_S,
                         "the second run's end")
                lines = log_lines(ask("state"))
                self.assertEqual(lines.count(BANNER[0]), 1, lines)
                # The second click gave no third run: none comes when it would.
                with self.assertRaises(TimeoutError):
                    wait_for(lambda: slow.count() > 2, 2 * TIMER_S + 0.5, "a third request")
            finally:
                program.stop()


if __name__ == "__main__":
    unittest.main()
