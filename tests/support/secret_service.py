"""A real Secret Service for a test: gnome-keyring-daemon on a session bus
of its own, its keyrings in a directory of its own, until stop().

Run as a script it wraps a command: the command runs with the bus in its
environment and the keyring unlocked, and its exit status is the script's
(`secret_service.py -- KeyringTest`).
"""

import os
import subprocess
import sys
import tempfile

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "gui"))
from trayhosts import SessionBus, missing  # noqa: E402
from kestrune_testing import stop_process, wait_for  # noqa: E402

TOOLS = ("dbus-daemon", "gnome-keyring-daemon", "secret-tool", "gdbus")
SECRETS = "org.freedesktop.secrets"
LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login"
START_TIMEOUT_S = 20.0
CALL_TIMEOUT_S = 30.0


class SecretService:
    """The keyring "login", unlocked with a password of its own, as the
    default collection; `env` is what a client needs to reach it."""

    def __init__(self):
        absent = missing(*TOOLS)
        if absent:
            raise RuntimeError("missing: " + ", ".join(absent)
                               + " (install them with scripts/deps test)")
        self._temp = tempfile.TemporaryDirectory(prefix="kestrune-keyring-")
        home = self._temp.name
        runtime = os.path.join(home, "run")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_RUNTIME_DIR=runtime)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.bus = SessionBus(home, self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self._log = open(os.path.join(home, "keyring.log"), "wb")
        # --unlock reads the login keyring's password from standard input
        # and creates the keyring when there is none.
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"],
            stdin=subprocess.PIPE, stdout=self._log, stderr=self._log, env=self.env)
        self.keyring.stdin.write(b"login-keyring-password")
        self.keyring.stdin.close()
        # Nothing may call the service before this daemon holds its name:
        # the bus would start another one for the call (the system's
        # service file), a daemon without the unlocked login keyring.
        try:
            wait_for(self._owned, START_TIMEOUT_S, "the Secret Service on the test's bus")
            wait_for(lambda: LOGIN_COLLECTION in self._call(
                         "org.freedesktop.Secret.Service.ReadAlias", "default",
                         check=False).stdout.decode(errors="replace"),
                     START_TIMEOUT_S, "the login keyring as the default collection")
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _owned(self):
        """Whether a daemon holds the service's name, asked without
        starting one."""
        answer = self.bus.busctl("call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner", "s", SECRETS)
        return answer["data"] == [True]

    def _call(self, method, *arguments, check=True):
        return subprocess.run(
            ["gdbus", "call", "--session", "--dest", SECRETS, "--object-path",
             "/org/freedesktop/secrets", "--method", method, *arguments],
            env=self.env, stdin=subprocess.DEVNULL, capture_output=True, check=check,
            timeout=CALL_TIMEOUT_S)

    def store(self, user, password):
        """Files `password` (bytes) for `user` as a user would, with secret-tool."""
        subprocess.run(["secret-tool", "store", "--label=Kestrune", "username", user],
                       input=password, env=self.env, capture_output=True, check=True,
                       timeout=CALL_TIMEOUT_S)

    def lookup(self, user):
        """The password filed for `user` (bytes), as secret-tool finds it."""
        return subprocess.run(["secret-tool", "lookup", "username", user], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, check=True,
                              timeout=CALL_TIMEOUT_S).stdout

    def lock(self):
        self._call("org.freedesktop.Secret.Service.Lock", f"['{LOGIN_COLLECTION}']")

    def stop(self):
        if getattr(self, "keyring", None) is not None:
            stop_process(self.keyring)
        self.bus.stop()
        self._log.close()
        self._temp.cleanup()


def main():
    command = sys.argv[1:]
    if command[:1] == ["--"]:
        command = command[1:]
    with SecretService() as service:
        sys.exit(subprocess.run(command, env=service.env, stdin=subprocess.DEVNULL).returncode)


if __name__ == "__main__":
    main()
