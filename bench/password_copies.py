#!/usr/bin/env python3
"""How many copies of the password kestrune-update holds in memory once the
request is out, where a core dump taken during the run would find them.

The command runs against the update server on loopback with a case that
reads the request and never answers, so the run sits in its wait for the
reply; the script then reads every mapping of the process through
/proc/PID/mem (as a core dump would contain them) and counts the password as
written in the settings file and percent-encoded as it is sent. Needs root
(or ptrace rights over the command), since the command makes itself
non-dumpable. With --source, the password comes from a file of its own
(passwordfrom: file) instead of the settings file's password line, and the
settings file holds none.

usage: bench/password_copies.py [--command PATH] [--source line|file]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
from kestrune_testing import (  # noqa: E402
    UpdateServer, percent_encoded, settings_text, stop_process, wait_for)

# Its percent-encoded form differs from it, so both can be told apart.
PASSWORD = b"Qz8 Vw3&Kd5=Jx2"
MAPPING = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (r)")


def memory_of(pid):
    """The bytes of every readable mapping of the process."""
    regions = []
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            match = MAPPING.match(line)
            if match is None or line.rstrip().endswith("[vsyscall]"):
                continue
            start, end = int(match.group(1), 16), int(match.group(2), 16)
            try:
                mem.seek(start)
                regions.append(mem.read(end - start))
            except OSError:
                continue
    return regions


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--command", default=os.path.join(_ROOT, "build", "cli", "kestrune-update"))
    parser.add_argument("--source", choices=("line", "file"), default="line",
                        help="the password line (default) or a file of its own")
    options = parser.parse_args()

    silent = {"read": True, "pieces": [], "then": "hold"}
    with UpdateServer(case=silent) as server, \
            tempfile.TemporaryDirectory(prefix="kestrune-copies-") as work:
        with open(os.path.join(work, "morvath.ini"), "wb") as out:
            if options.source == "line":
                out.write(settings_text(b"copies", PASSWORD))
            else:
                out.write(b"username: copies\npasswordfrom: file password\nuseip#: 0\n")
                password_file = os.path.join(work, "password")
                with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as pw:
                    pw.write(PASSWORD + b"\n")
        command = subprocess.Popen([options.command, server.address], cwd=work,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: server.count() == 1, 10, "the request to arrive")
            regions = memory_of(command.pid)
        finally:
            stop_process(command)
    plain = sum(region.count(PASSWORD) for region in regions)
    encoded = sum(region.count(percent_encoded(PASSWORD)) for region in regions)
    print(f"password copies ({options.source}) while the run waits for the reply: "
          f"{plain} as written, {encoded} percent-encoded")


if __name__ == "__main__":
    main()
