"""The settings dialog and the start in the tray on a real X server (Xvfb,
openbox, trayer), driven with the keyboard as a user would.

A first start from the menu with no settings file opens the dialog; the
user name and password typed there are saved, owner-only, and the window
that follows sends them in its run. A start at login (--tray) never shows
the window: it goes into the tray, or starts minimized where there is none.
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(_ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
import xsession  # noqa: E402
from kestrune_testing import (  # noqa: E402
    UpdateServer, WindowProgram, query_field, run_tests, wait_for)
from secret_service import SecretService  # noqa: E402

KESTRUNE = xsession.KESTRUNE
TIMEOUT_S = 20.0
ACCOUNTS = "alice:s3cret\n"


class Program(WindowProgram):
    """kestrune with a home of its own, started in that home."""

    def __init__(self, arguments, env, secrets=None, settings=None):
        self.dir = tempfile.mkdtemp(prefix="kestrune-settings-")
        self.env = dict(env, HOME=self.dir)
        if settings is not None:
            # Where the menu entry starts the window once the folder exists.
            os.makedirs(os.path.dirname(self.settings_path()))
            with open(self.settings_path(), "wb") as out:
                out.write(settings)
        if secrets is not None:
            # The test's own Secret Service, on the bus of its own.
            for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"):
                self.env[name] = secrets.env[name]
        self.env.pop("XDG_CONFIG_HOME", None)
        self.cwd = os.path.dirname(self.settings_path()) if settings is not None else self.dir
        self.start([KESTRUNE, *arguments], self.env)

    def start(self, command, env, prefix=()):
        self.log_path = os.path.join(self.dir, "kestrune.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([*prefix, *command], cwd=self.cwd, env=env,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.pid = self.process.pid

    def window_titled(self, x, title):
        self.alive()
        for window in x.client_list():
            if x.pid(window) == self.pid and x.text(window, "WM_NAME") == title:
                return window
        return None

    def settings_path(self):
        return os.path.join(self.dir, ".config", "kestrune", "morvath.ini")


class SettingsDialog(unittest.TestCase):
    def setUp(self):
        self.session = xsession.start_for_module()
        self.addCleanup(self.session.stop)
        self.x = self.session.connect()
        self.addCleanup(self.x.close)

    def start(self, *arguments, secrets=None, settings=None):
        program = Program(arguments, self.session.env, secrets, settings)
        self.addCleanup(program.stop)
        return program

    def first_start(self, server, secrets=None, settings=None):
        """Starts as the menu entry does with no account in the settings,
        and types one into the dialog."""
        arguments = ("--first-start",) if settings is not None else ("--first-start",
                                                                       server.address)
        program = self.start(*arguments, secrets=secrets, settings=settings)
        dialog = wait_for(lambda: program.window_titled(self.x, "Kestrune Settings"), TIMEOUT_S,
                          "the settings dialog")
        self.assertIsNone(program.window_titled(self.x, "Kestrune"),
                          "no window before the settings")
        self.session.xdotool("windowactivate", "--sync", dialog)
        # The server comes first; the one on the command line stands. The
        # protocol follows, and the host names, off for the service's own
        # protocol, are passed over.
        self.session.xdotool("key", "Tab", "Tab")
        self.session.xdotool("type", "--delay", 20, "alice")
        self.session.xdotool("key", "Tab")
        self.session.xdotool("type", "--delay", 20, "s3cret")
        self.session.xdotool("key", "Return")

        wait_for(lambda: program.window_titled(self.x, "Kestrune"), TIMEOUT_S,
                 "the window after Save")
        wait_for(lambda: server.count() >= 1, TIMEOUT_S, "the window's run")
        request = server.requests()[0]
        self.assertEqual(query_field(request, b"username"), b"alice")
        self.assertEqual(query_field(request, b"password"), b"s3cret")
        self.assertEqual(stat.S_IMODE(os.stat(program.settings_path()).st_mode), 0o600)
        with open(program.settings_path(), "rb") as saved:
            return saved.read()

    def test_first_start_asks_for_the_settings_then_the_window_sends_them(self):
        server = UpdateServer(accounts=ACCOUNTS)
        self.addCleanup(server.stop)
        # No secret store answers here: the password goes into the file.
        self.assertEqual(self.first_start(server), b"username: alice\npassword: s3cret\n")

    def test_settings_with_only_a_server_ask_for_the_account_and_keep_the_server(self):
        server = UpdateServer(accounts=ACCOUNTS)
        self.addCleanup(server.stop)
        # What the Windows installer leaves: the server line alone.
        line = b"server: " + server.address.encode() + b"\r\n"
        self.assertEqual(self.first_start(server, settings=line),
                         line + b"username: alice\r\npassword: s3cret\r\n")

    def test_where_a_secret_store_answers_the_password_goes_there(self):
        server = UpdateServer(accounts=ACCOUNTS)
        self.addCleanup(server.stop)
        secrets = SecretService()
        self.addCleanup(secrets.stop)
        self.assertEqual(self.first_start(server, secrets),
                         b"username: alice\npasswordfrom: keyring\n")
        self.assertEqual(secrets.lookup("alice"), b"s3cret")

    def test_dyndns2_chosen_with_the_keyboard_and_the_window_sends_it(self):
        server = UpdateServer(dyndns2=ACCOUNTS)
        self.addCleanup(server.stop)
        before = (b"# mine\nserver: http://" + server.address.encode() +
                  b"\nusername: alice\npassword: s3cret\n")
        program = self.start("--settings", settings=before)
        dialog = wait_for(lambda: program.window_titled(self.x, "Kestrune Settings"), TIMEOUT_S,
                          "the settings dialog")
        self.session.xdotool("windowactivate", "--sync", dialog)
        # From the server to the protocol, dyndns2 below the service's own,
        # then the host names it turns on.
        self.session.xdotool("key", "Tab", "Down", "Tab")
        self.session.xdotool("type", "--delay", 20, "home.example.org, nas.example.org")
        self.session.xdotool("key", "Return")
        self.assertEqual(program.wait_exit(), 0)
        with open(program.settings_path(), "rb") as saved:
            after = saved.read()
        self.assertEqual(after, before + b"protocol: dyndns2\n"
                                         b"hostname: home.example.org, nas.example.org\n")

        window = self.start(settings=after)
        wait_for(lambda: server.count() >= 1, TIMEOUT_S, "the window's run")
        request = server.requests()[0]
        self.assertTrue(request.startswith(
            b"GET /nic/update?hostname=home.example.org,nas.example.org&myip="), request)
        self.assertIn(b"\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n", request)
        window.alive()

    def test_settings_flag_opens_the_dialog_alone(self):
        program = self.start("--settings")
        dialog = wait_for(lambda: program.window_titled(self.x, "Kestrune Settings"), TIMEOUT_S,
                          "the settings dialog")
        self.session.xdotool("windowactivate", "--sync", dialog)
        self.session.xdotool("key", "Escape")
        self.assertEqual(program.wait_exit(), 0)
        self.assertFalse(os.path.exists(program.settings_path()), "nothing saved on Cancel")

    def test_start_at_login_goes_into_the_tray(self):
        program = self.start("--tray", "127.0.0.1:1")
        wait_for(lambda: self.session.docked_icon(self.x, program.pid), TIMEOUT_S,
                 "the icon in the tray")
        # At most minimized for a moment, before the tray took it.
        wait_for(lambda: program.main_window(self.x) is None, TIMEOUT_S,
                 "no window the window manager shows")

    def test_start_at_login_without_a_tray_starts_minimized(self):
        self.session.stop_tray()
        program = self.start("--tray", "127.0.0.1:1")
        window = wait_for(lambda: program.main_window(self.x), TIMEOUT_S, "the window")
        wait_for(lambda: self.x.wm_state(window) == "Iconic", TIMEOUT_S, "a minimized window")
        self.assertFalse(self.x.skips_taskbar(window), "a taskbar entry to find it by")


if __name__ == "__main__":
    run_tests()
