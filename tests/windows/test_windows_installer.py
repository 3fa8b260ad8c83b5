"""The Windows installer under wine, silent, as an administrator would run it
for a user: install, a start through the shortcut, a second install, one
while the window program runs, the uninstall. The steps build on each other
and share one wine prefix.

Needs INSTALLER (the setup .exe cpack made), UPDATE_SERVER, WINE, WINESERVER
and WINEPREFIX (an initialised prefix; what this test leaves of the install
in it is removed first), and Xvfb and openbox for the running window.
"""

import ntpath
import os
import re
import shutil
import subprocess
import sys
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "gui"))
import xsession  # noqa: E402
from kestrune_testing import (  # noqa: E402
    STATUS, SETTINGS_FILE, StepwiseTestCase, UpdateServer, settings_text, stop_process,
    wait_for)
from shell_link import read_shell_link  # noqa: E402

INSTALLER = os.environ.get("INSTALLER", "")
WINE = os.environ.get("WINE", "wine64")
WINESERVER = os.environ.get("WINESERVER", "wineserver")

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrune"
SHORTCUT = "Kestrune.lnk"
PROGRAMS = ("kestrune.exe", "kestrune-update.exe", "Uninstall.exe")
# The exit status of an installer that its own script ended.
ABORTED_BY_SCRIPT = 2
TIMEOUT_S = 120
# The uninstaller hands over to a copy of itself and returns at once.
UNINSTALL_WAIT_S = 30

ACCOUNTS = "alice:s3cret\n"
SETTINGS = settings_text(line_end=b"\r\n")


def wine(*arguments, cwd=None):
    """Runs a Windows program; its exit status and standard output."""
    # A file, not a pipe, which a service wine starts could hold open.
    out_path = os.path.join(os.environ["WINEPREFIX"], "kestrune-installer-test.out")
    with open(out_path, "wb") as out:
        status = subprocess.run([WINE, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.DEVNULL,
                                timeout=TIMEOUT_S).returncode
    with open(out_path, "rb") as out:
        return status, out.read().decode("utf-8", "replace").replace("\r\n", "\n")


def unix_path(windows_path):
    """Where a C: path of the prefix is on this machine."""
    drive, _, rest = windows_path.partition(":\\")
    if drive.upper() != "C":
        raise ValueError(f"not on drive C: {windows_path!r}")
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *rest.split("\\"))


def user_folders():
    """%APPDATA% and %LOCALAPPDATA% of the prefix's user."""
    status, output = wine("cmd", "/c", "echo %APPDATA%^|%LOCALAPPDATA%")
    if status != 0 or "|" not in output:
        raise RuntimeError(f"cmd said {output!r} (status {status})")
    roaming, local = output.strip().split("|")
    return roaming, local


def uninstall_entry():
    """The values of the uninstall entry, none when there is none."""
    status, output = wine("reg", "query", UNINSTALL_KEY)
    if status != 0:
        return None
    return {match[1]: match[2] for match in
            re.finditer(r"^\s+(\S+)\s+REG_\w+\s+(.*)$", output, re.MULTILINE)}


class Installer(StepwiseTestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(INSTALLER):
            raise RuntimeError(f"INSTALLER does not name a file: {INSTALLER!r}")
        cls.server = UpdateServer(accounts=ACCOUNTS)
        roaming, local = user_folders()
        cls.settings_dir = roaming + r"\Kestrune"
        cls.install_dir = local + r"\Programs\Kestrune"
        start_menu = roaming + r"\Microsoft\Windows\Start Menu\Programs"
        cls.shortcuts = {"Start menu": unix_path(start_menu + "\\" + SHORTCUT),
                         "Settings": unix_path(start_menu + r"\Kestrune Settings.lnk"),
                         "Startup": unix_path(start_menu + r"\StartUp" + "\\" + SHORTCUT)}
        cls.settings = os.path.join(unix_path(cls.settings_dir), SETTINGS_FILE)
        # What an earlier run left.
        for path in cls.shortcuts.values():
            if os.path.exists(path):
                os.remove(path)
        for folder in (cls.settings_dir, cls.install_dir):
            shutil.rmtree(unix_path(folder), ignore_errors=True)
        wine("reg", "delete", UNINSTALL_KEY, "/f")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def install(self, *options):
        status, _ = wine(INSTALLER, "/S", *options)
        return status

    def installed_programs(self):
        folder = unix_path(self.install_dir)
        return [name for name in PROGRAMS if os.path.isfile(os.path.join(folder, name))]

    def existing_shortcuts(self):
        return [where for where, path in self.shortcuts.items() if os.path.exists(path)]

    @staticmethod
    def server_line(server):
        return b"server: " + server.encode("ascii") + b"\r\n"

    def read_shortcut(self, where):
        with open(self.shortcuts[where], "rb") as link:
            return read_shell_link(link.read())

    def test_01_a_missing_server_or_one_the_settings_line_cannot_hold_is_refused(self):
        refused = [(server[:20], [f"/SERVER={server}"]) for server in
                   ('a"b', "a b", "a\\b", "a&b", "\u0430.example", "a" * 256, "",
                    # Only "https://" exactly may come before the name.
                    "http://a.example", "HTTPS://a.example", "https://a.example/x",
                    'https://a"b', "https:// a.example", "xhttps://a.example", "https://")]
        # Nothing names a server yet: no settings file says one either.
        refused.append(("no /SERVER", []))
        for label, options in refused:
            with self.subTest(label):
                self.assertEqual(self.install(*options, "/AUTOSTART=1"), ABORTED_BY_SCRIPT)
                self.assertEqual(self.installed_programs(), [])
                self.assertEqual(self.existing_shortcuts(), [])
                self.assertFalse(os.path.exists(self.settings))

    def test_02_silent_install_for_the_user(self):
        self.assertEqual(self.install(f"/SERVER={self.server.address}", "/AUTOSTART=1"), 0)
        self.assertEqual(self.installed_programs(), list(PROGRAMS))
        # The server line and no made-up account that would look set up.
        with open(self.settings, "rb") as settings:
            self.assertEqual(settings.read(), self.server_line(self.server.address))

        # No server in the shortcuts: the menu's window asks for the
        # account first while the settings name none; a start at login goes
        # into the tray.
        arguments = {"Start menu": "--first-start", "Settings": "--settings",
                     "Startup": "--tray"}
        names = {"Settings": "Set the account Kestrune tells your dynamic DNS service"}
        for where in self.shortcuts:
            with self.subTest(where):
                self.assertEqual(self.read_shortcut(where), {
                    "target": self.install_dir + r"\kestrune.exe",
                    "working_dir": self.settings_dir,
                    "arguments": arguments[where],
                    "name": names.get(where, "Tell your dynamic DNS service this computer's "
                                             "current IPv4 address"),
                    "relative_path": "",
                    "icon_location": self.install_dir + r"\kestrune.exe",
                })

        entry = uninstall_entry()
        self.assertIsNotNone(entry, "no uninstall entry")
        for name, value in (("DisplayName", "Kestrune"),
                            ("UninstallString", f'"{self.install_dir}\\Uninstall.exe"'),
                            ("Publisher", "Kestrune developers"),
                            ("NoModify", "0x1"), ("NoRepair", "0x1")):
            self.assertEqual(entry.get(name), value, name)
        self.assertRegex(entry.get("DisplayVersion", ""), r"^\d+\.\d+\.\d+$")

    def test_03_a_start_through_the_shortcut_updates(self):
        link = self.read_shortcut("Start menu")
        # The user adds the account below the installer's server line.
        with open(self.settings, "ab") as settings:
            settings.write(SETTINGS)
        # The window's own run is the command's (the window tests compare
        # them line by line); the command reports it on its output. Both
        # find the server in the settings, as the shortcut names none.
        command = ntpath.join(ntpath.dirname(link["target"]), "kestrune-update.exe")
        self.assertEqual(link["arguments"], "--first-start")
        status, output = wine(command, cwd=unix_path(link["working_dir"]))
        self.assertEqual(status, 0, output)
        self.assertIn(STATUS + 'Server returned "Updated successfully"', output.split("\n"))
        self.assertEqual(self.server.count(), 1)

    def test_04_a_second_install_keeps_the_settings_and_their_server_in_step(self):
        # The user's lines around the server line, with the line ends they have.
        user_lines = b"# mine\n" + SETTINGS + b"checkevery: 600"
        with open(self.settings, "wb") as settings:
            settings.write(self.server_line(self.server.address) + user_lines)
        # (label, options, the server line afterwards)
        cases = [
            ("the same server", [f"/SERVER={self.server.address}"], self.server.address),
            ("no /SERVER keeps the file's", [], self.server.address),
            ("another server", ["/SERVER=members.example.net:8080"],
             "members.example.net:8080"),
            ("and back", [f"/SERVER={self.server.address}"], self.server.address),
        ]
        for label, options, server in cases:
            with self.subTest(label):
                self.assertEqual(self.install(*options), 0)
                with open(self.settings, "rb") as settings:
                    self.assertEqual(settings.read(), self.server_line(server) + user_lines)
        # A file without a server line gets one in front of its own lines.
        with open(self.settings, "wb") as settings:
            settings.write(SETTINGS)
        self.assertEqual(self.install(f"/SERVER={self.server.address}"), 0)
        with open(self.settings, "rb") as settings:
            self.assertEqual(settings.read(), self.server_line(self.server.address) + SETTINGS)
        # Without /AUTOSTART=1 the program no longer starts at login.
        self.assertEqual(self.existing_shortcuts(), ["Start menu", "Settings"])
        self.assertEqual(self.installed_programs(), list(PROGRAMS))

    def test_05_an_install_ends_the_running_window_first(self):
        session = xsession.XSession().start(tray=False)
        self.addCleanup(session.stop)
        # A wine server of this display's own, for the window; the one
        # without a display comes back for the steps after.
        self.addCleanup(subprocess.run, [WINESERVER, "-k"], stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-k"], stderr=subprocess.DEVNULL)
        window = subprocess.Popen([WINE, self.install_dir + r"\kestrune.exe",
                                   self.server.address],
                                  cwd=unix_path(self.settings_dir), env=session.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, window)
        # Its first run shows that it is up, its window made.
        requests = self.server.count()
        wait_for(lambda: self.server.count() > requests, TIMEOUT_S, "the window's first run")
        status, output = wine(INSTALLER, "/S", f"/SERVER={self.server.address}")
        self.assertEqual(status, 0, output)
        self.assertIsNotNone(window.poll(), "the window program still runs")
        self.assertEqual(self.installed_programs(), list(PROGRAMS))

    def test_06_silent_uninstall_keeps_the_settings(self):
        status, output = wine(self.install_dir + r"\Uninstall.exe", "/S")
        self.assertEqual(status, 0, output)
        wait_for(lambda: not os.path.exists(unix_path(self.install_dir)), UNINSTALL_WAIT_S,
                 "the uninstaller to remove the program folder")
        self.assertEqual(self.existing_shortcuts(), [])
        self.assertIsNone(uninstall_entry())
        with open(self.settings, "rb") as settings:
            self.assertEqual(settings.read(), self.server_line(self.server.address) + SETTINGS)


if __name__ == "__main__":
    unittest.main()
