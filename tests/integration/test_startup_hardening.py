"""Both programs started the way a careless or hostile parent could start
them: with standard streams closed, and under a user whose processes others
with the same rights may inspect. The window program runs offscreen.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    KESTRUNE_UPDATE, UpdateServer, answer_case, check_environment, reply_page, run_tests,
    settings_text, stop_process, wait_for)

# Set by CTest when the window program is built.
KESTRUNE = os.environ.get("KESTRUNE")
# Exactly the update request and nothing else: no log line ahead of it.
CLEAN_REQUEST = re.compile(rb"GET /cgi-bin/cgi_updateip\.exe\?username=alice&password=s3cret"
                           rb"&ipaddress=[0-9.]+ HTTP/1\.0\r\n\r\n")
# The window program runs its first update a second after it starts.
REQUEST_TIMEOUT_S = 20.0
NOBODY = 65534


def setUpModule():
    check_environment()


# (label, the program, extra environment); the window program may be missing.
PROGRAMS = [
    ("command", KESTRUNE_UPDATE, {}),
    ("window program", KESTRUNE, {"QT_QPA_PLATFORM": "offscreen"}),
]


class StartupHardening(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory(prefix="kestrune-start-")
        self.addCleanup(work.cleanup)
        self.work = work.name
        # Readable by the unprivileged user some cases run as.
        os.chmod(self.work, 0o755)
        path = os.path.join(self.work, "morvath.ini")
        with open(path, "wb") as out:
            out.write(settings_text())
        os.chmod(path, 0o644)

    def start(self, program, server, environment, prefix=(), shell_redirections=""):
        """Starts the program on the server, with shell_redirections."""
        if program is None:
            self.skipTest("KESTRUNE names no window program (built with KESTRUNE_BUILD_GUI=OFF?)")
        script = f'exec "$@" {shell_redirections}'
        return subprocess.Popen(["sh", "-c", script, "sh", *prefix, program, server.address],
                                cwd=self.work,
                                env={**os.environ, **environment}, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_closed_standard_streams_receive_nothing_meant_for_them(self):
        closings = [("standard output", ">&-"), ("all three", "<&- >&- 2>&-")]
        for label, program, environment in PROGRAMS:
            for closed, redirections in closings:
                with self.subTest(label, closed=closed), \
                        UpdateServer(case=answer_case(reply_page("200 OK", "1015"))) as server:
                    process = self.start(program, server, environment,
                                         shell_redirections=redirections)
                    try:
                        wait_for(lambda: server.count() == 1, REQUEST_TIMEOUT_S, "the request")
                        [request] = server.requests()
                        self.assertRegex(request, CLEAN_REQUEST)
                    finally:
                        stop_process(process)

    def test_process_is_not_dumpable(self):
        # Run as an unprivileged user: /proc then shows a process that keeps
        # itself out of core dumps as root's, whoever runs it.
        if os.geteuid() != 0:
            self.skipTest("running a program as another user needs root")
        prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        silent = {"read": True, "pieces": [], "then": "hold"}
        for label, program, environment in PROGRAMS:
            with self.subTest(label), UpdateServer(case=silent) as server:
                process = self.start(program, server, environment, prefix)
                try:
                    # By the time the request is out, the program runs as
                    # that user and is past its start.
                    wait_for(lambda: server.count() == 1, REQUEST_TIMEOUT_S, "the request")
                    status = f"/proc/{process.pid}/status"
                    with open(status) as lines:
                        uids = next(line for line in lines if line.startswith("Uid:"))
                    self.assertEqual(uids.split()[1], str(NOBODY))
                    self.assertEqual(os.stat(status).st_uid, 0)
                finally:
                    stop_process(process)


if __name__ == "__main__":
    run_tests()
