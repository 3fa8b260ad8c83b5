"""What the process-level tests and benchmarks share.

The scriptable update server (update_server.py beside this file) as a child
process on loopback, a loopback port that refuses connections and one that
never completes a handshake, the status lines both programs print, the bytes
of an update request and a settings file, and kestrune-update run once in a
directory of its own.

Paths come from the environment (CTest sets them); when a script is run by
hand without them, the usual places in the source tree are used.
"""

import collections
import contextlib
import glob
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

_HERE = os.path.dirname(os.path.abspath(__file__))
_ROOT = os.path.dirname(os.path.dirname(_HERE))

# Absolute, because every run has its own working directory.
UPDATE_SERVER = os.path.abspath(os.environ.get("UPDATE_SERVER") or
                                os.path.join(_HERE, "update_server.py"))
KESTRUNE_UPDATE = os.path.abspath(os.environ.get("KESTRUNE_UPDATE") or
                                  os.path.join(_ROOT, "build", "cli", "kestrune-update"))
CASES = os.path.join(os.path.dirname(UPDATE_SERVER), "cases")

SETTINGS_FILE = "morvath.ini"
STATUS = "\u00fe "  # the marker every status line starts with, as UTF-8 text
BANNER = [
    "MORVATH v0.01 - dynamic DNS update client, Kestrune edition",
    "Keeps your host name pointed at this machine",
    "",
]

# Long enough for a loaded CI machine to start Python and bind a port.
SERVER_START_TIMEOUT_S = 30.0
STOP_TIMEOUT_S = 10.0
POLL_INTERVAL_S = 0.02
# Longer than every bound in the command (21 s connect, 15.25 s reply), so a
# hang shows up as a failure with the output so far, not as a stuck suite.
RUN_TIMEOUT_S = 60.0
# How much longer than the bound it proves a run may take: the program's
# start and the test's own work. The sanitized build starts and runs several
# times slower, and its test preset says by how much.
SLOWDOWN = float(os.environ.get("KESTRUNE_TEST_SLOWDOWN", "1"))
SLACK_S = 4.0 * SLOWDOWN

# The exit status of a test module in which something was skipped, which
# CTest shows as a skip (the SKIP_RETURN_CODE of every Python test).
SKIPPED_STATUS = 77
# Set (to anything) where every test must run, as in CI: a skip fails there.
REQUIRE_ALL_TESTS = "KESTRUNE_REQUIRE_ALL_TESTS"

# Runs a command in a network namespace of its own, with no way out, so that
# a name lookup fails at once and no resolver beyond this machine is asked.
WITHOUT_NETWORK = ("unshare", "-n")


def form_design():
    """The window's designed constants, read from app/FormDesign.h, where
    both front ends take them from: {"kFormLeft": 254, ...}."""
    path = os.path.join(_ROOT, "app", "FormDesign.h")
    with open(path, encoding="ascii") as header:
        text = header.read()
    design = {name: int(value, 0) for name, value in re.findall(
        r"constexpr (?:int|std::uint32_t) (k\w+) = (-?(?:0x)?[0-9A-Fa-f]+);", text)}
    design.update(re.findall(r'constexpr char (k\w+)\[\] = "([^"]*)";', text))
    return design


DESIGN = form_design()
# x, y, width, height inside the window
BUTTON = (DESIGN["kButton1Left"], DESIGN["kButton1Top"], DESIGN["kButton1Width"],
          DESIGN["kButton1Height"])
CLIENT_SIZE = (DESIGN["kFormClientWidth"], DESIGN["kFormClientHeight"])
FRAME_ORIGIN = (DESIGN["kFormLeft"], DESIGN["kFormTop"])


def wait_for(condition, timeout, what, interval=POLL_INTERVAL_S):
    """Polls condition() until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


def stop_process(process, timeout=STOP_TIMEOUT_S):
    """Terminates a child, kills it if it lingers; returns its exit status."""
    if process is None:
        return None
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


class StepwiseTestCase(unittest.TestCase):
    """Tests that run in name order and build on each other: once one has
    failed, the rest are skipped, since they would only report its
    consequences."""

    def setUp(self):
        if getattr(type(self), "broken", False):
            self.skipTest("an earlier step failed")

    def run(self, result=None):
        problems = len(result.failures) + len(result.errors) if result is not None else 0
        result = super().run(result)
        if result is not None and len(result.failures) + len(result.errors) > problems:
            type(self).broken = True
        return result


class WindowProgram:
    """A window program started in a working directory of its own, its
    output in a log there, until stop() ends it and removes the directory.
    Subclasses make `dir` and call start()."""

    NAME = "kestrune"
    WM_CLASS = ("kestrune", "Kestrune")
    EXIT_TIMEOUT_S = 20.0

    def start(self, command, env, prefix=()):
        self.log_path = os.path.join(self.dir, "kestrune.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([*prefix, *command], cwd=self.dir, env=env,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.pid = self.process.pid

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def alive(self):
        if self.process.poll() is not None:
            raise AssertionError(f"{self.NAME} exited with status {self.process.returncode}:\n"
                                 + self.output())
        return True

    def main_window(self, x):
        """The window the X window manager manages for the program (tray
        icons and menus are override-redirect, never in the client list)."""
        self.alive()
        for window in x.client_list():
            if x.pid(window) == self.pid and x.wm_class(window) == self.WM_CLASS:
                return window
        return None

    def wait_exit(self):
        try:
            return self.process.wait(self.EXIT_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.NAME} did not exit:\n" + self.output()) from None

    def stop(self):
        stop_process(self.process)
        shutil.rmtree(self.dir, ignore_errors=True)


def run_tests():
    """unittest.main() for a test module, with skips that show.

    A run with a skip and no failure ends with SKIPPED_STATUS, or fails
    where REQUIRE_ALL_TESTS is set.
    """
    result = unittest.main(module="__main__", exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        if os.environ.get(REQUIRE_ALL_TESTS):
            print(f"{len(result.skipped)} skipped, and {REQUIRE_ALL_TESTS} wants every test run",
                  file=sys.stderr)
            sys.exit(1)
        sys.exit(SKIPPED_STATUS)
    sys.exit(0)


def without_library(soname):
    """The start of a command line that runs the rest as on a machine without
    the shared library `soname`: its file is hidden behind an empty one in a
    mount namespace of the command's own. Skips where that cannot be done."""
    found = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True)
    paths = [line.split(" => ")[1] for line in found.stdout.splitlines()
             if line.strip().startswith(soname + " ") and "x86-64" in line]
    if not paths:
        raise unittest.SkipTest(f"{soname} is not installed")
    user = [] if os.geteuid() == 0 else ["-r"]
    hide = ("unshare", *user, "-m", "sh", "-c",
            'mount --bind /dev/null "$0" && exec "$@"', paths[0])
    if subprocess.run([*hide, "true"], capture_output=True).returncode != 0:
        raise unittest.SkipTest("no mount namespace can be made here")
    return hide


def can_run_without_network():
    """Whether WITHOUT_NETWORK works here (it needs root or user namespaces)."""
    try:
        return subprocess.run([*WITHOUT_NETWORK, "true"], capture_output=True).returncode == 0
    except OSError:
        return False


# ------------------------------------------------------------ the server

class UpdateServer:
    """update_server.py on 127.0.0.1, recording every request, until stop().

    Give exactly one of case (a case as a dict, or the name of a file in
    tests/support/cases), accounts (the text of a "user:password"
    accounts file, for service mode) and dyndns2 (the same, for dyndns2
    mode, with a script: a list of answers, and the update path). prefix is the start of the command
    line, to run the server elsewhere ("ip netns exec NS"). Also a context
    manager that stops the server at the end of the with-block.
    """

    def __init__(self, case=None, accounts=None, prefix=(), dyndns2=None, script=None,
                 path=None, tls=()):
        """tls: the server's own options for TLS ("--tls-cert", PEM, ...)."""
        if sum(mode is not None for mode in (case, accounts, dyndns2)) != 1:
            raise ValueError("give exactly one of case, accounts and dyndns2")
        self._temp = tempfile.TemporaryDirectory(prefix="kestrune-server-")
        self.record_dir = os.path.join(self._temp.name, "record")
        os.mkdir(self.record_dir)
        if isinstance(case, str):
            mode = ["--case", os.path.join(CASES, case)]
        elif case is not None:
            mode = ["--case", self._write("case.json", json.dumps(case))]
        elif accounts is not None:
            mode = ["--service", self._write("accounts", accounts)]
        else:
            mode = ["--dyndns2", self._write("accounts", dyndns2)]
            if script is not None:
                mode += ["--script", self._write("script.json", json.dumps(script))]
            if path is not None:
                mode += ["--path", path]
        self.log_path = os.path.join(self._temp.name, "server.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [*prefix, sys.executable, UPDATE_SERVER, "--host", "127.0.0.1", "--port", "0",
                 "--record", self.record_dir, *tls, *mode],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        try:
            self.port = self._read_port()
        except BaseException:
            self.stop()
            raise
        self.address = f"127.0.0.1:{self.port}"
        self._taken = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _write(self, name, text):
        path = os.path.join(self._temp.name, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        return path

    def _read_port(self):
        # The server prints its port once it listens, and nothing else.
        ready, _, _ = select.select([self.process.stdout], [], [], SERVER_START_TIMEOUT_S)
        line = self.process.stdout.readline() if ready else b""
        if not line.strip().isdigit():
            raise RuntimeError(f"update server did not start (printed {line!r}): {self.log()}")
        return int(line)

    def stop(self):
        stop_process(self.process)
        self.process.stdout.close()
        self._temp.cleanup()

    def request_path(self, number):
        """Where the server records the number-th request (counting from 1)."""
        return os.path.join(self.record_dir, f"request-{number:04d}.bin")

    def requests(self):
        """Every request recorded so far, oldest first."""
        return read_requests(self.record_dir)

    def count(self):
        return len(glob.glob(os.path.join(self.record_dir, "request-*.bin")))

    def take_requests(self):
        """The requests recorded since the previous call."""
        requests = self.requests()
        fresh = requests[self._taken:]
        self._taken = len(requests)
        return fresh

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def exchanges(self):
        """How many exchanges are over on both sides.

        The server logs a connection ("#N ...") once the reply is out and
        the client has closed its end.
        """
        return sum(1 for line in self.log().splitlines() if line.startswith("#"))

    def answered(self, number):
        return any(line.startswith(f"#{number} ") for line in self.log().splitlines())

    def wait_answered(self, number, timeout):
        wait_for(lambda: self.answered(number), timeout,
                 f"request {number} to be answered; server log:\n{self.log()}")


def read_requests(record_dir):
    """Every request the server recorded in record_dir, oldest first."""
    requests = []
    for path in sorted(glob.glob(os.path.join(record_dir, "request-*.bin"))):
        with open(path, "rb") as recorded:
            requests.append(recorded.read())
    return requests


def answer_case(text, then="close"):
    """A case that answers `text` at once and then ends the way `then` says."""
    return {"read": True, "pieces": [{"delay_ms": 0, "text": text}], "then": then}


def reply_page(status, title, body="", headers="Content-Type: text/html\r\n"):
    """An HTTP/1.0 reply in the shape the update CGI sends."""
    return (f"HTTP/1.0 {status}\r\n{headers}\r\n<HTML><HEAD>\r\n<TITLE>{title}</TITLE>\r\n"
            f"</HEAD><BODY>{body}</BODY></HTML>\r\n")


def ip(*args, check=True):
    """The ip command (iproute2); raises when it fails and `check` is set."""
    done = subprocess.run(["ip", *args], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise RuntimeError(f"ip {' '.join(args)} failed: {done.stderr.strip()}")
    return done


def require_network_namespaces():
    """Skips the module, with the reason, where no namespace can be made."""
    check_environment()
    if os.geteuid() != 0:
        raise unittest.SkipTest("creating network namespaces needs root")
    if shutil.which("ip") is None:
        raise unittest.SkipTest("the ip command (iproute2) is not installed")
    probe = ip("netns", "list", check=False)
    if probe.returncode != 0:
        raise unittest.SkipTest(f"ip netns is unavailable: {probe.stderr.strip()}")


def connecting(pid):
    """True while process `pid` waits for a TCP handshake to complete."""
    inodes = set()
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    syn_sent = "02"
    with open(f"/proc/{pid}/net/tcp", encoding="ascii") as table:
        next(table)
        return any(fields[3] == syn_sent and fields[9] in inodes
                   for fields in (line.split() for line in table))


@contextlib.contextmanager
def refusing_address():
    """"127.0.0.1:PORT" for a port that refuses connections for the with-block.

    The port stays bound but never listens, so no other test running at the
    same time can take it and answer.
    """
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as reserved:
        reserved.bind(("127.0.0.1", 0))
        yield "127.0.0.1:%d" % reserved.getsockname()[1]


@contextlib.contextmanager
def handshake_never_completes():
    """A listener whose accept queue is full, so the kernel drops every new SYN.

    With a backlog of 0 the queue holds one connection; the fillers take
    it and a probe checks that a further connect really hangs here.
    """
    with contextlib.ExitStack() as stack:
        listener = stack.enter_context(socket.socket(socket.AF_INET, socket.SOCK_STREAM))
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        address = listener.getsockname()
        for _ in range(2):
            filler = stack.enter_context(socket.socket(socket.AF_INET, socket.SOCK_STREAM))
            filler.setblocking(False)
            filler.connect_ex(address)
        time.sleep(0.2)
        probe = stack.enter_context(socket.socket(socket.AF_INET, socket.SOCK_STREAM))
        probe.setblocking(False)
        probe.connect_ex(address)
        _, writable, _ = select.select([], [probe], [], 2.0)
        if writable:
            raise unittest.SkipTest("this kernel completes handshakes past a full accept queue")
        yield f"{address[0]}:{address[1]}"


# ------------------------------------------------- requests and settings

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


def settings_text(user=b"alice", password=b"s3cret", use_ip=b"0", line_end=b"\n",
                  timeout=None):
    """A morvath.ini with the three keys, each line ended by line_end, and
    a timeout line when `timeout` (seconds) is given."""
    lines = [b"username: " + user, b"password: " + password, b"useip#: " + use_ip]
    if timeout is not None:
        lines.append(b"timeout: %d" % timeout)
    return b"".join(line + line_end for line in lines)


# ------------------------------------------------------- the status lines

def contacted_lines(*texts):
    """The status lines of a run that reached the server, after "Contacting"."""
    return [STATUS + "Contacted successfully, running CGI", *(STATUS + text for text in texts),
            STATUS + "Done."]


def returned_lines(description):
    """... when the reply was read and its result code described."""
    return contacted_lines("CGI run successfully, parsing return code",
                           f"Server returned \"{description}\"")


def http_error_lines(code):
    """... when the reply's status was not 200 (0: no status line came)."""
    return contacted_lines(f"Server returned HTTP error code {code}")


def running_at(output):
    """(host name, address) from the "Running at" line."""
    for line in output.splitlines():
        prefix = STATUS + "Running at: "
        if line.startswith(prefix) and line.endswith(")"):
            name, _, address = line[len(prefix):-1].rpartition(" (")
            return name, address
    raise AssertionError(f"no \"Running at\" line in:\n{output}")


def status_lines_after_contacting(output):
    """The status lines that follow the "Contacting" line."""
    lines = output.splitlines()
    for index, line in enumerate(lines):
        if line.startswith(STATUS + "Contacting: "):
            return lines[index + 1:]
    raise AssertionError(f"no \"Contacting\" line in:\n{output}")


# ------------------------------------------------------ the command itself

Run = collections.namedtuple("Run", "code stdout stderr seconds")


def check_environment():
    """Fails early, with the reason, when a test could only fail obscurely."""
    for name, path in (("KESTRUNE_UPDATE", KESTRUNE_UPDATE), ("UPDATE_SERVER", UPDATE_SERVER)):
        if not os.path.isfile(path):
            raise RuntimeError(f"{name} does not name a file: {path!r} "
                               "(build the command, or set the variable)")


def run_update(settings=None, args=(), prefix=(), prepare=None, timeout=RUN_TIMEOUT_S,
               stdout=subprocess.PIPE, env=None):
    """Runs kestrune-update once in a fresh directory; returns a Run.

    settings: bytes of morvath.ini, or None for no file. prepare(directory)
    may set the directory up further before the run. stdout: where standard
    output goes, when not to Run.stdout. env: the environment, when not this
    process's own.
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
                                  stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                  timeout=timeout, env=env)
        seconds = time.monotonic() - started
    # Strict decoding: output that is not UTF-8 is a fault in its own right.
    return Run(finished.returncode, (finished.stdout or b"").decode("utf-8"),
               finished.stderr.decode("utf-8"), seconds)
