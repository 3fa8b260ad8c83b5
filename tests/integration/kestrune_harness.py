"""Shared helpers for the process-level tests of kestrune-update.

The tests run the real command against tests/support/update_server.py on
loopback. Both paths come from the environment (CTest sets them); when run
by hand without them, the usual places in the source tree are tried.
"""

import collections
import contextlib
import glob
import json
import os
import select
import subprocess
import sys
import tempfile
import time
import urllib.parse

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Absolute, because every run has its own working directory.
KESTRUNE_UPDATE = os.path.abspath(os.environ.get("KESTRUNE_UPDATE") or os.path.join(
    _ROOT, "build", "cli", "kestrune-update"))
UPDATE_SERVER = os.path.abspath(os.environ.get("UPDATE_SERVER") or os.path.join(
    _ROOT, "tests", "support", "update_server.py"))

SETTINGS_FILE = "morvath.ini"
STATUS = "\u00fe "  # the marker every status line starts with, as UTF-8 text
BANNER = [
    "MORVATH v0.01 - dynamic DNS update client, Kestrune edition",
    "Keeps your host name pointed at this machine",
    "",
]
# Long enough for a loaded CI machine to start Python and bind a port.
SERVER_START_TIMEOUT_S = 30.0
# Longer than every bound in the command (21 s connect, 15.25 s reply), so a
# hang shows up as a failure with the output so far, not as a stuck suite.
RUN_TIMEOUT_S = 60.0

Run = collections.namedtuple("Run", "code stdout stderr seconds")


def check_environment():
    """Fails early, with the reason, when a test could only fail obscurely."""
    for name, path in (("KESTRUNE_UPDATE", KESTRUNE_UPDATE), ("UPDATE_SERVER", UPDATE_SERVER)):
        if not os.path.isfile(path):
            raise RuntimeError(f"{name} does not name a file: {path!r} "
                               "(build the command, or set the variable)")


def reply_page(status, title, body="", headers="Content-Type: text/html\r\n"):
    """An HTTP/1.0 reply in the shape the update CGI sends."""
    return (f"HTTP/1.0 {status}\r\n{headers}\r\n<HTML><HEAD>\r\n<TITLE>{title}</TITLE>\r\n"
            f"</HEAD><BODY>{body}</BODY></HTML>\r\n")


def answer_case(text, then="close"):
    """A case that answers `text` at once and then ends the way `then` says."""
    return {"read": True, "pieces": [{"delay_ms": 0, "text": text}], "then": then}


def percent_encoded(value):
    """value (bytes) as the service expects it in the query."""
    return urllib.parse.quote_from_bytes(value, safe="-._~").encode("ascii")


def update_request(user, password, address):
    """The exact bytes of one update request; arguments are bytes."""
    return (b"GET /cgi-bin/cgi_updateip.exe?username=" + percent_encoded(user)
            + b"&password=" + percent_encoded(password)
            + b"&ipaddress=" + percent_encoded(address) + b" HTTP/1.0\r\n\r\n")


def query_field(request, name):
    """The raw (still encoded) value of one query field of a recorded request."""
    line = request.split(b"\r\n", 1)[0]
    target = line.split(b" ")[1]
    query = target.partition(b"?")[2]
    for field in query.split(b"&"):
        key, _, value = field.partition(b"=")
        if key == name:
            return value
    raise AssertionError(f"no {name!r} field in {request!r}")


def read_requests(record_dir):
    """Every request the server recorded in record_dir, oldest first."""
    requests = []
    for path in sorted(glob.glob(os.path.join(record_dir, "request-*.bin"))):
        with open(path, "rb") as recorded:
            requests.append(recorded.read())
    return requests


class RunningServer:
    def __init__(self, port, record_dir, log_path):
        self.port = port
        self.record_dir = record_dir
        self.log_path = log_path
        self.address = f"127.0.0.1:{port}"
        self._taken = 0

    def requests(self):
        return read_requests(self.record_dir)

    def take_requests(self):
        """The requests recorded since the previous call."""
        requests = self.requests()
        fresh = requests[self._taken:]
        self._taken = len(requests)
        return fresh

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")


@contextlib.contextmanager
def update_server(case=None, accounts=None, prefix=()):
    """Runs the update server on 127.0.0.1 for the with-block.

    case: a dict written to a JSON case file; accounts: the text of a
    "user:password" accounts file for service mode. prefix: the start of
    the command line, to run the server elsewhere ("ip netns exec NS").
    """
    if (case is None) == (accounts is None):
        raise ValueError("give exactly one of case and accounts")
    with tempfile.TemporaryDirectory(prefix="kestrune-server-") as temp:
        record_dir = os.path.join(temp, "record")
        os.mkdir(record_dir)
        if case is not None:
            mode_file = os.path.join(temp, "case.json")
            with open(mode_file, "w", encoding="utf-8") as out:
                json.dump(case, out)
            mode = ["--case", mode_file]
        else:
            mode_file = os.path.join(temp, "accounts")
            with open(mode_file, "w", encoding="utf-8") as out:
                out.write(accounts)
            mode = ["--service", mode_file]
        log_path = os.path.join(temp, "server.log")
        with open(log_path, "wb") as log:
            process = subprocess.Popen(
                [*prefix, sys.executable, UPDATE_SERVER, "--host", "127.0.0.1", "--port", "0",
                 "--record", record_dir, *mode],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        try:
            port = _read_port(process, log_path)
            yield RunningServer(port, record_dir, log_path)
        finally:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            process.stdout.close()


def _read_port(process, log_path):
    ready, _, _ = select.select([process.stdout], [], [], SERVER_START_TIMEOUT_S)
    line = process.stdout.readline() if ready else b""
    if not line.strip().isdigit():
        with open(log_path, "rb") as log:
            errors = log.read().decode("utf-8", "replace")
        raise RuntimeError(f"update server did not start (printed {line!r}): {errors}")
    return int(line)


def run_update(settings=None, args=(), prefix=(), prepare=None, timeout=RUN_TIMEOUT_S):
    """Runs kestrune-update once in a fresh directory; returns a Run.

    settings: bytes of morvath.ini, or None for no file. prepare(directory)
    may set the directory up further before the run.
    """
    check_environment()
    with tempfile.TemporaryDirectory(prefix="kestrune-run-") as work:
        if settings is not None:
            with open(os.path.join(work, SETTINGS_FILE), "wb") as out:
                out.write(settings)
        if prepare is not None:
            prepare(work)
        started = time.monotonic()
        finished = subprocess.run([*prefix, KESTRUNE_UPDATE, *args], cwd=work,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        seconds = time.monotonic() - started
    # Strict decoding: output that is not UTF-8 is a fault in its own right.
    return Run(finished.returncode, finished.stdout.decode("utf-8"),
               finished.stderr.decode("utf-8"), seconds)


def settings_text(user=b"alice", password=b"s3cret", use_ip=b"0", line_end=b"\n"):
    """A morvath.ini with the three keys, each line ended by line_end."""
    lines = [b"username: " + user, b"password: " + password, b"useip#: " + use_ip]
    return b"".join(line + line_end for line in lines)


def running_at(stdout):
    """(host name, address) from the "Running at" line."""
    for line in stdout.splitlines():
        prefix = STATUS + "Running at: "
        if line.startswith(prefix) and line.endswith(")"):
            name, _, address = line[len(prefix):-1].rpartition(" (")
            return name, address
    raise AssertionError(f"no \"Running at\" line in:\n{stdout}")


def status_lines_after_contacting(stdout):
    """The status lines that follow the "Contacting" line."""
    lines = stdout.splitlines()
    for index, line in enumerate(lines):
        if line.startswith(STATUS + "Contacting: "):
            return lines[index + 1:]
    raise AssertionError(f"no \"Contacting\" line in:\n{stdout}")
