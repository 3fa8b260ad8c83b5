#!/usr/bin/env python3
"""How many runs of kestrune-update hang while the settings file keeps
turning into a FIFO and back, the way an unlucky or hostile neighbour in a
shared directory could make it.

A thread swaps morvath.ini between a regular file and a FIFO nobody writes
to, as fast as it can; meanwhile the command runs again and again against a
port on loopback that refuses, so a run that does not hang ends in
milliseconds. A run still going after the grace period counts as hung and is
killed.

usage: bench/settings_race.py [--command PATH] [--runs N] [--grace SECONDS]
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import threading

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def swap_forever(directory, stop):
    """Renames a file, then a FIFO, over morvath.ini until stop is set."""
    target = os.path.join(directory, "morvath.ini")
    regular = os.path.join(directory, "regular")
    fifo = os.path.join(directory, "fifo")
    while not stop.is_set():
        with open(regular, "wb") as out:
            out.write(b"username: racer\n")
        os.replace(regular, target)
        os.mkfifo(fifo)
        os.replace(fifo, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--command", default=os.path.join(_ROOT, "build", "cli", "kestrune-update"))
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--grace", type=float, default=3.0)
    options = parser.parse_args()
    if not os.access(options.command, os.X_OK):
        sys.exit(f"settings_race: no program at {options.command} (build it first)")

    with socket.socket() as refusing, tempfile.TemporaryDirectory(prefix="kestrune-race-") as work:
        refusing.bind(("127.0.0.1", 0))
        server = "127.0.0.1:%d" % refusing.getsockname()[1]
        stop = threading.Event()
        swapper = threading.Thread(target=swap_forever, args=(work, stop))
        swapper.start()
        hung = 0
        try:
            for _ in range(options.runs):
                try:
                    subprocess.run([options.command, server], cwd=work, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   timeout=options.grace)
                except subprocess.TimeoutExpired:
                    hung += 1
        finally:
            stop.set()
            swapper.join()
    print(f"hung runs: {hung} of {options.runs} (still running after {options.grace:g} s)")


if __name__ == "__main__":
    main()
