"""kestrune-update with the password kept out of morvath.ini: a file of its
own, a credential the service manager hands over, the keyring of a real
Secret Service. A source that cannot give the password sends nothing and
says why; the password never shows."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))

from kestrune_testing import (  # noqa: E402
    BANNER, KESTRUNE_UPDATE, STATUS, UpdateServer, answer_case, check_environment, query_field,
    percent_encoded, reply_page, run_tests, run_update, without_library)
from secret_service import SecretService  # noqa: E402

# Random-looking, so that no five characters of it occur in the output by chance.
PASSWORD = b"Qz8-Vw3_Kd5.Jx2"
WINDOW = 5
SUCCESS = answer_case(reply_page("200 OK", "1015"))


def account(source):
    return b"username: alice\npasswordfrom: " + source + b"\nuseip#: 0\n"


def write_file(path, data, mode):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    os.chmod(path, mode)


def systemd_runs_services():
    """Whether this machine's systemd can start a transient service for us."""
    if not os.path.isdir("/run/systemd/system") or shutil.which("systemd-run") is None:
        return False
    user = [] if os.geteuid() == 0 else ["--user"]
    probe = subprocess.run(["systemd-run", *user, "--quiet", "--wait", "--pipe", "true"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return probe.returncode == 0


class PasswordSources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        check_environment()

    def assert_not_shown(self, run):
        shown = PASSWORD.decode("ascii")
        for start in range(len(shown) - WINDOW + 1):
            piece = shown[start:start + WINDOW]
            self.assertNotIn(piece, run.stdout)
            self.assertNotIn(piece, run.stderr)

    def assert_sent(self, server, run):
        self.assertEqual(run.code, 0, run.stdout + run.stderr)
        requests = server.requests()
        self.assertEqual(len(requests), 1, run.stdout)
        self.assertEqual(query_field(requests[0], b"password"), percent_encoded(PASSWORD))
        self.assert_not_shown(run)

    def assert_refused(self, server, run, line):
        self.assertEqual(run.code, 1, run.stdout + run.stderr)
        self.assertEqual(server.count(), 0, run.stdout)
        self.assertEqual(run.stdout.splitlines(), BANNER + [
            STATUS + line + ", so the update server is not contacted.", STATUS + "Done."])
        self.assert_not_shown(run)

    def test_password_file_only_its_owner_may_read(self):
        # (label, mode, refusal or None when it is sent)
        cases = [
            ("owner only", 0o600, None),
            ("owner may only read", 0o400, None),
            ("group may read", 0o640, "others may read it (mode 0640)"),
            ("everyone may read", 0o644, "others may read it (mode 0644)"),
        ]
        for label, mode, refusal in cases:
            with self.subTest(label), UpdateServer(case=SUCCESS) as server:
                def prepare(work, mode=mode):
                    write_file(os.path.join(work, "secret", "password"), PASSWORD + b"\n", mode)
                run = run_update(account(b"file secret/password"), [server.address],
                                 prepare=prepare)
                if refusal is None:
                    self.assert_sent(server, run)
                else:
                    self.assert_refused(
                        server, run, f"The password file secret/password is refused: {refusal}; "
                        "make it readable by its owner only")

    def test_credential_handed_over_by_the_service_manager(self):
        with UpdateServer(case=SUCCESS) as server, \
                tempfile.TemporaryDirectory(prefix="kestrune-credential-") as store:
            source = os.path.join(store, "kestrune-password")
            write_file(source, PASSWORD + b"\n", 0o600)
            if systemd_runs_services():
                # systemd copies the file into the service's own credentials
                # directory and names it in $CREDENTIALS_DIRECTORY.
                def prefix_for(work):
                    user = [] if os.geteuid() == 0 else ["--user"]
                    return ("systemd-run", *user, "--quiet", "--wait", "--pipe",
                            f"--working-directory={work}",
                            f"--property=LoadCredential=kestrune:{source}")
                settings = account(b"credential kestrune")
                with tempfile.TemporaryDirectory(prefix="kestrune-run-") as work:
                    with open(os.path.join(work, "morvath.ini"), "wb") as out:
                        out.write(settings)
                    os.chmod(work, 0o755)
                    done = subprocess.run([*prefix_for(work), KESTRUNE_UPDATE, server.address],
                                          stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=120)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(query_field(server.requests()[0], b"password"),
                                 percent_encoded(PASSWORD))
            else:
                # No service manager here: the directory it would hand over.
                credentials = os.path.join(store, "credentials")
                write_file(os.path.join(credentials, "kestrune"), PASSWORD + b"\n", 0o400)
                run = run_update(account(b"credential kestrune"), [server.address],
                                 prefix=("env", f"CREDENTIALS_DIRECTORY={credentials}"))
                self.assert_sent(server, run)

    def test_credential_not_handed_over(self):
        with UpdateServer(case=SUCCESS) as server:
            run = run_update(account(b"credential kestrune"), [server.address],
                             prefix=("env", "-u", "CREDENTIALS_DIRECTORY"))
            self.assert_refused(
                server, run, "No credential \"kestrune\": the service manager handed over none "
                "($CREDENTIALS_DIRECTORY is not set; systemd sets it for LoadCredential=)")

    def test_keyring_of_a_real_secret_service(self):
        with SecretService() as service:
            environment = ("env", *(f"{name}={service.env[name]}" for name in
                                    ("HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS")))
            service.store("alice", PASSWORD)
            with UpdateServer(case=SUCCESS) as server:
                run = run_update(account(b"keyring"), [server.address], prefix=environment)
                self.assert_sent(server, run)

            check = run_update(account(b"keyring"), ["--check-settings"], prefix=environment)
            self.assertEqual(check.code, 0, check.stdout)
            self.assertIn("password: read, 15 characters", check.stdout.splitlines())
            self.assert_not_shown(check)

            service.lock()
            with UpdateServer(case=SUCCESS) as server:
                run = run_update(account(b"keyring"), [server.address], prefix=environment)
                self.assert_refused(
                    server, run, "The keyring is locked: unlock it (logging in to the desktop "
                    "does) and the password is read at the next run")

    def test_no_secret_store(self):
        with UpdateServer(case=SUCCESS) as server, \
                tempfile.TemporaryDirectory(prefix="kestrune-nobus-") as nowhere:
            bus = f"unix:path={os.path.join(nowhere, 'bus')}"
            run = run_update(account(b"keyring"), [server.address],
                             prefix=("env", f"DBUS_SESSION_BUS_ADDRESS={bus}"))
            self.assertEqual(run.code, 1, run.stdout + run.stderr)
            self.assertEqual(server.count(), 0, run.stdout)
            self.assertTrue(run.stdout.splitlines()[len(BANNER)].startswith(
                STATUS + "No secret store answers ("), run.stdout)

    def test_no_libsecret_installed(self):
        # The library the keyring loads, as on a machine without it.
        hide = without_library("libsecret-1.so.0")
        with UpdateServer(case=SUCCESS) as server:
            run = run_update(account(b"keyring"), [server.address], prefix=hide)
            self.assertEqual(run.code, 1, run.stdout + run.stderr)
            self.assertEqual(server.count(), 0, run.stdout)
            self.assertEqual(run.stdout.splitlines()[len(BANNER)],
                             STATUS + "No secret store answers (libsecret-1.so.0 is not "
                             "installed), so the update server is not contacted.", run.stdout)

        # A run that does not ask the keyring never needed it.
        with UpdateServer(case=SUCCESS) as server:
            run = run_update(b"username: alice\npassword: " + PASSWORD + b"\nuseip#: 0\n",
                             [server.address], prefix=hide)
            self.assert_sent(server, run)


if __name__ == "__main__":
    run_tests()
