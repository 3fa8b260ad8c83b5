"""kestrune.exe --settings under wine on a real X server, typed into as a
user would: the file written in %APPDATA%\\Kestrune with the lines the
dialog does not own kept, a refusal shown beside its field with nothing
written, and the window that follows using what was saved.

Needs KESTRUNE_EXE, PROBE_EXE, WINE, WINESERVER and an initialised
WINEPREFIX.
"""

import ntpath
import os
import subprocess
import sys
import tempfile
import unittest

_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(_TESTS, "support"))
sys.path.insert(0, os.path.join(_TESTS, "gui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from kestrune_testing import (  # noqa: E402
    UpdateServer, WindowProgram, query_field, run_tests, stop_process, wait_for)
from shell_link import read_shell_link  # noqa: E402
from test_windows_window import Probe  # noqa: E402
import test_windows_window  # noqa: E402

KESTRUNE_EXE = os.environ.get("KESTRUNE_EXE", "")
WINE = os.environ.get("WINE", "wine64")
WINESERVER = os.environ.get("WINESERVER", "wineserver")
TIMEOUT_S = 30.0
ACCOUNTS = "alice:s3cret\n"
# The dialog's control ids: its fields from 1000 on, each field's message
# from 1100 on, in the order of the dialog's description.
SERVER_FIELD, PROTOCOL_FIELD, HOST_NAMES_FIELD, USER_NAME_FIELD = "1000", "1001", "1002", "1003"
PASSWORD_FIELD, START_AT_LOGIN_FIELD = "1004", "1010"
HOST_NAMES_MESSAGE, USER_NAME_MESSAGE = "1102", "1103"
SHOW_PASSWORD = "1200"
# Tab's way from the server on, in a file that keeps the password in
# itself and takes this machine's address: the protocol, past the host
# names (off), the user name, the password and its Show button, where the
# password is kept, the address source, the address number (past the
# check pages, off), the minutes, the box, Save (IDOK) and Cancel.
TAB_ORDER = [1001, 1003, 1004, 1200, 1005, 1006, 1007, 1009, 1010, 1, 2, 1000]
BEFORE = b"; my account\r\nusername: old\r\nfuture-key: kept\r\n"

session = None


def setUpModule():
    global session
    if not os.path.isfile(KESTRUNE_EXE):
        raise RuntimeError(f"KESTRUNE_EXE does not name a file: {KESTRUNE_EXE!r}")
    session = xsession.XSession().start(tray=False)
    test_windows_window.session = session
    subprocess.run([WINESERVER, "-k"], env=session.env, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-p"], env=session.env, check=True)


def tearDownModule():
    if session is not None:
        subprocess.run([WINESERVER, "-k"], env=session.env, stderr=subprocess.DEVNULL)
        session.stop()


def wine_output(*arguments):
    """What a Windows program writes to its standard output."""
    # A file, not a pipe, which a service wine starts could hold open.
    with tempfile.TemporaryFile() as out:
        subprocess.run([WINE, *arguments], env=session.env, stdin=subprocess.DEVNULL,
                       stdout=out, stderr=subprocess.DEVNULL, timeout=TIMEOUT_S, check=True)
        out.seek(0)
        return out.read().decode().strip()


def unix_path(windows_path):
    return wine_output("winepath", "-u", windows_path)


def app_data():
    return wine_output("cmd", "/c", "echo", "%APPDATA%")


class Kestrune(WindowProgram):
    NAME = "kestrune.exe"
    WM_CLASS = ("kestrune.exe",) * 2
    EXIT_TIMEOUT_S = TIMEOUT_S

    def __init__(self, *arguments):
        self.dir = tempfile.mkdtemp(prefix="kestrune-wine-settings-")
        self.start([WINE, KESTRUNE_EXE, *arguments], session.env)

    def window_titled(self, x, title):
        self.alive()
        for window in x.client_list():
            if x.wm_class(window) == self.WM_CLASS and x.text(window, "WM_NAME") == title:
                return window
        return None


class SettingsDialog(unittest.TestCase):
    def setUp(self):
        self.x = session.connect()
        self.addCleanup(self.x.close)
        self.probe = Probe()
        self.addCleanup(self.probe.stop)
        self.folder = unix_path(ntpath.join(app_data(), "Kestrune"))
        self.settings = os.path.join(self.folder, "morvath.ini")
        os.makedirs(self.folder, exist_ok=True)
        with open(self.settings, "wb") as out:
            out.write(BEFORE)

    def open_dialog(self, *arguments):
        program = Kestrune(*arguments)
        self.addCleanup(program.stop)
        dialog = wait_for(lambda: program.window_titled(self.x, "Kestrune Settings"), TIMEOUT_S,
                          "the settings dialog")
        session.xdotool("windowactivate", "--sync", dialog)
        self.wait_focus(SERVER_FIELD)
        return program

    def wait_focus(self, field):
        wait_for(lambda: (self.probe.ask("settings") or {}).get("focus") == int(field),
                 TIMEOUT_S, f"field {field} to have the keyboard")

    def tab_to_user_name(self):
        # The protocol follows the server; the host names, off for the
        # service's own protocol, are passed over.
        session.xdotool("key", "Tab", "Tab")
        self.wait_focus(USER_NAME_FIELD)

    def message(self, field):
        return self.probe.ask("settings")["texts"][field]

    def type_user_name(self, text):
        # Home, then shift+End selects what the field holds.
        session.xdotool("key", "End", "shift+Home", "BackSpace")
        if text:
            session.xdotool("type", "--delay", 30, text)

    def read_settings(self):
        with open(self.settings, "rb") as saved:
            return saved.read()

    def test_1_an_empty_user_name_is_refused_beside_its_field(self):
        program = self.open_dialog("--settings")
        self.assertEqual(self.probe.ask("settings")["texts"][USER_NAME_FIELD], "old")
        self.tab_to_user_name()
        self.type_user_name("")
        wait_for(lambda: self.probe.ask("settings")["texts"][USER_NAME_MESSAGE] ==
                 "Not set: the service needs your user name.", TIMEOUT_S,
                 "the refusal beside the field")
        session.xdotool("key", "Return")
        program.alive()
        self.assertEqual(self.read_settings(), BEFORE)
        session.xdotool("key", "Escape")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.read_settings(), BEFORE)

    def test_2_saved_settings_keep_other_lines_and_the_window_uses_them(self):
        program = self.open_dialog("--settings")
        self.tab_to_user_name()
        self.type_user_name("alice")
        session.xdotool("key", "Tab")
        session.xdotool("type", "--delay", 30, "s3cret")
        session.xdotool("key", "Return")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.read_settings(),
                         b"; my account\r\nusername: alice\r\nfuture-key: kept\r\n"
                         b"password: s3cret\r\n")

        server = UpdateServer(accounts=ACCOUNTS)
        self.addCleanup(server.stop)
        window = subprocess.Popen([WINE, KESTRUNE_EXE, server.address], cwd=self.folder,
                                  env=session.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, window)
        wait_for(lambda: server.count() >= 1, TIMEOUT_S, "the window's run")
        request = server.requests()[0]
        self.assertEqual(query_field(request, b"username"), b"alice")
        self.assertEqual(query_field(request, b"password"), b"s3cret")

    def test_3_dyndns2_is_chosen_its_host_names_checked_and_sent(self):
        server = UpdateServer(dyndns2=ACCOUNTS)
        self.addCleanup(server.stop)
        before = (b"; mine\r\nserver: http://" + server.address.encode() +
                  b"\r\nusername: alice\r\npassword: s3cret\r\n")
        with open(self.settings, "wb") as out:
            out.write(before)
        program = self.open_dialog("--settings")
        self.assertEqual(self.message(HOST_NAMES_MESSAGE),
                         "Used only with dyndns2: the service's own protocol updates your "
                         "account's name.")
        self.assertIn(int(HOST_NAMES_FIELD), self.probe.ask("settings")["disabled"])
        session.xdotool("key", "Tab")
        self.wait_focus(PROTOCOL_FIELD)
        # dyndns2 is the choice below the service's own; it turns the host
        # names on, which Tab then reaches.
        session.xdotool("key", "Down", "Tab")
        self.wait_focus(HOST_NAMES_FIELD)
        self.assertNotIn(int(HOST_NAMES_FIELD), self.probe.ask("settings")["disabled"])
        session.xdotool("type", "--delay", 30, "home.example.org, bad_name")
        wait_for(lambda: self.message(HOST_NAMES_MESSAGE) ==
                 'Hostname: "bad_name" is not a host name.', TIMEOUT_S,
                 "the refusal beside the host names")
        session.xdotool("key", "Return")
        program.alive()
        self.assertEqual(self.read_settings(), before)

        session.xdotool("key", *["BackSpace"] * len("bad_name"))
        session.xdotool("type", "--delay", 30, "nas.example.org")
        wait_for(lambda: self.message(HOST_NAMES_MESSAGE) == "", TIMEOUT_S,
                 "the host names accepted")
        session.xdotool("key", "Return")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.read_settings(),
                         before + b"protocol: dyndns2\r\n"
                                  b"hostname: home.example.org, nas.example.org\r\n")

        window = subprocess.Popen([WINE, KESTRUNE_EXE], cwd=self.folder, env=session.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, window)
        wait_for(lambda: server.count() >= 1, TIMEOUT_S, "the window's run")
        request = server.requests()[0]
        self.assertTrue(request.startswith(
            b"GET /nic/update?hostname=home.example.org,nas.example.org&myip="), request)
        self.assertIn(b"\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n", request)


    def test_4_tab_order_show_button_and_start_at_login(self):
        before = b"username: alice\r\npassword: s3cret\r\n"
        with open(self.settings, "wb") as out:
            out.write(before)
        start_menu = ntpath.join(app_data(), r"Microsoft\Windows\Start Menu\Programs")
        shortcut = unix_path(ntpath.join(start_menu, "StartUp", "Kestrune.lnk"))
        if os.path.exists(shortcut):
            os.remove(shortcut)

        program = self.open_dialog("--settings")
        for field in TAB_ORDER:
            session.xdotool("key", "Tab")
            self.wait_focus(field)

        # Show and Hide, from the keyboard.
        session.xdotool("key", *["Tab"] * (TAB_ORDER.index(int(SHOW_PASSWORD)) + 1))
        self.wait_focus(SHOW_PASSWORD)
        self.assertIn(int(PASSWORD_FIELD), self.probe.ask("settings")["masked"])
        session.xdotool("key", "space")
        wait_for(lambda: int(PASSWORD_FIELD) not in self.probe.ask("settings")["masked"],
                 TIMEOUT_S, "the password shown")
        self.assertEqual(self.message(SHOW_PASSWORD), "&Hide")
        session.xdotool("key", "space")
        wait_for(lambda: int(PASSWORD_FIELD) in self.probe.ask("settings")["masked"],
                 TIMEOUT_S, "the password hidden again")
        self.assertEqual(self.message(SHOW_PASSWORD), "Sho&w")

        # The box, ticked with the keyboard, puts the Startup shortcut in
        # place; unticked, takes it away. The settings file stays as it was.
        for ticked in (True, False):
            if not ticked:
                program = self.open_dialog("--settings")
            self.assertEqual(int(START_AT_LOGIN_FIELD) in self.probe.ask("settings")["checked"],
                             not ticked)
            session.xdotool("key", "alt+s")
            wait_for(lambda: (int(START_AT_LOGIN_FIELD) in self.probe.ask("settings")["checked"])
                     == ticked, TIMEOUT_S, "the box toggled")
            session.xdotool("key", "Return")
            self.assertEqual(program.wait_exit(), 0)
            self.assertEqual(os.path.exists(shortcut), ticked)
            if ticked:
                with open(shortcut, "rb") as link:
                    self.assertEqual(read_shell_link(link.read())["arguments"], "--tray")
        self.assertEqual(self.read_settings(), before)



if __name__ == "__main__":
    run_tests()
