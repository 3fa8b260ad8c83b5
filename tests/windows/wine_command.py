"""What the tests of kestrune-update.exe under wine share: the programs the
environment names, and a work folder of each test's own holding its
settings file.

KESTRUNE_UPDATE_EXE names the cross-built command, UPDATE_SERVER
(tests/support/update_server.py) the scriptable update server and WINE the
wine loader ("wine64" when unset). WINEPREFIX and WINEDEBUG pass through as
set.
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from kestrune_testing import UPDATE_SERVER  # noqa: E402

EXE = os.environ.get("KESTRUNE_UPDATE_EXE", "")
WINE = os.environ.get("WINE", "wine64")
# Past the command's own limits (connect, first data, reply), with room for
# wine's start-up.
RUN_TIMEOUT_S = 90


def require_programs():
    """Stops the tests at once when the command or the server is missing,
    rather than letting each fail on its own."""
    for name, value in (("KESTRUNE_UPDATE_EXE", EXE), ("UPDATE_SERVER", UPDATE_SERVER)):
        if not value or not os.path.isfile(value):
            raise RuntimeError(f"{name} does not name a file: {value!r}")


class CommandTestCase(unittest.TestCase):
    """Each test gets self.temp, a temporary folder removed after it, and
    self.work inside it, where the command runs and finds SETTINGS as its
    settings file."""

    SETTINGS = b""

    @classmethod
    def setUpClass(cls):
        require_programs()

    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="kestrune-wine-")
        self.addCleanup(temp.cleanup)
        self.temp = temp.name
        # The command reads its settings from the directory it runs in.
        self.work = os.path.join(self.temp, "work")
        os.mkdir(self.work)
        self.write_settings(self.SETTINGS)

    def write_settings(self, content):
        with open(os.path.join(self.work, "morvath.ini"), "wb") as settings:
            settings.write(content)
