#!/usr/bin/env python3
"""How big kestrune.exe is, and how fast its window shows up under wine,
beside a minimal Win32 window built the same way.

  size:    kestrune.exe and kestrune-update.exe stripped, each at most
           1 MiB (the minimal window for comparison)
  window:  launch to the main window being viewable under wine64, with a
           warm wine server (kept running, its desktop process started),
           median of N launches of each program, taken in turns; each
           program stripped, as the zip and the installer ship it (wine
           reads an unstripped program's debug sections at every launch)

Runs under its own X session (Xvfb, openbox, trayer) against the update
server on loopback, with the build tree of scripts/test-windows, whose wine
prefix it uses; builds the two programs there first.

Exits 1 when a goal is missed.

usage: bench/windows_window_bench.py [--build DIR] [--launches N]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(_ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
import xsession  # noqa: E402
from kestrune_testing import UpdateServer, settings_text, stop_process  # noqa: E402

ACCOUNTS = "alice:s3cret\n"
TIMEOUT_S = 30.0
STRIP = "x86_64-w64-mingw32-strip"

GOAL_SIZE_BYTES = 1024 * 1024
GOAL_RATIO = 1.5


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(rf"{re.escape(name)}:\w+=(.*)$", line.rstrip("\n"))
            if match:
                return match.group(1)
    raise RuntimeError(f"no {name} in {build}/CMakeCache.txt (run scripts/test-windows first)")


def stripped_copy(program, work):
    copy = os.path.join(work, "stripped", os.path.basename(program))
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    subprocess.run([STRIP, "-o", copy, program], check=True)
    return copy


class Wine:
    """The build tree's wine prefix with a wine server kept for the bench."""

    def __init__(self, build, session):
        self.loader = cache_value(build, "KESTRUNE_WINE")
        self.server = os.path.join(os.path.dirname(self.loader), "wineserver")
        self.env = dict(session.env, WINEPREFIX=os.path.join(build, "wineprefix"),
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        # A server of its own, whose desktop process draws on this display.
        subprocess.run([self.server, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run([self.server, "-p"], env=self.env, check=True)

    def stop(self):
        subprocess.run([self.server, "-k"], env=self.env, stderr=subprocess.DEVNULL)


def time_to_mapped(program, arguments, wine, session, work):
    """Seconds from launch until openbox shows the program's window."""
    directory = tempfile.mkdtemp(prefix="run-", dir=work)
    with open(os.path.join(directory, "morvath.ini"), "wb") as out:
        out.write(settings_text(line_end=b"\r\n"))
    with session.connect() as x:
        # Every map, reparent or configure below the root wakes us.
        x.watch_substructure()
        started = time.monotonic()
        process = subprocess.Popen([wine.loader, program, *arguments], cwd=directory,
                                   env=wine.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while (window := x.mapped_client(process.pid)) is None:
                if process.poll() is not None:
                    raise RuntimeError(f"{program} exited with status {process.returncode}")
                if time.monotonic() - started > TIMEOUT_S:
                    raise RuntimeError(f"{program}'s window never appeared")
                x.wait_event(0.002)
            elapsed = time.monotonic() - started
            # Closed the way a user closes it, so that kestrune.exe takes its
            # icon out of the tray rather than leaving it to a killed process.
            session.key(window, "alt+F4")
            try:
                process.wait(TIMEOUT_S)
            except subprocess.TimeoutExpired:
                pass
            return elapsed
        finally:
            stop_process(process)


def verdict(ok):
    return "met" if ok else "MISSED"


def describe(name, times_ms):
    print(f"  {name}: median {statistics.median(times_ms):.0f} ms "
          f"(min {min(times_ms):.0f}, max {max(times_ms):.0f}) over {len(times_ms)} launches")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(_ROOT, "build-windows"))
    parser.add_argument("--launches", type=int, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    subprocess.run(["cmake", "--build", build, "--target", "kestrune", "kestrune-update",
                    "kestrune_minimal_window"], check=True, stdout=subprocess.DEVNULL)
    kestrune = os.path.join(build, "app", "win32", "kestrune.exe")
    command = os.path.join(build, "cli", "kestrune-update.exe")
    minimal = os.path.join(build, "bench", "kestrune_minimal_window.exe")

    work = tempfile.mkdtemp(prefix="kestrune-windows-bench-")
    session = server = wine = None
    try:
        stripped = {program: stripped_copy(program, work) for program in (kestrune, command, minimal)}
        sizes = {program: os.path.getsize(copy) for program, copy in stripped.items()}
        session = xsession.XSession(tray_width=64).start()
        server = UpdateServer(accounts=ACCOUNTS)
        wine = Wine(build, session)
        cases = [(stripped[kestrune], [server.address]), (stripped[minimal], [])]
        # The first launch starts wine's desktop process; it counts for neither.
        for program, arguments in cases:
            time_to_mapped(program, arguments, wine, session, work)
        times_ms = {program: [] for program, _ in cases}
        for _ in range(args.launches):
            for program, arguments in cases:
                times_ms[program].append(
                    1000.0 * time_to_mapped(program, arguments, wine, session, work))
    finally:
        if wine is not None:
            wine.stop()
        if server is not None:
            server.stop()
        if session is not None:
            session.stop()
        shutil.rmtree(work, ignore_errors=True)

    print("stripped size:")
    for program, size in sizes.items():
        print(f"  {os.path.basename(program)}: {size} bytes ({size / 1024:.0f} KiB)")
    missed = []
    for program in (kestrune, command):
        met = sizes[program] <= GOAL_SIZE_BYTES
        print(f"  goal for {os.path.basename(program)}: at most {GOAL_SIZE_BYTES // 1024} KiB -- "
              f"{verdict(met)}")
        if not met:
            missed.append(f"{os.path.basename(program)} size")
    print("window mapped after launch under wine64, warm wine server:")
    describe("kestrune.exe", times_ms[stripped[kestrune]])
    describe("minimal window", times_ms[stripped[minimal]])
    ratio = (statistics.median(times_ms[stripped[kestrune]]) /
             statistics.median(times_ms[stripped[minimal]]))
    print(f"  ratio {ratio:.2f}; goal: at most {GOAL_RATIO} times the minimal window -- "
          f"{verdict(ratio <= GOAL_RATIO)}")
    if ratio > GOAL_RATIO:
        missed.append("launch time")
    if missed:
        print("MISSED: " + ", ".join(missed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
