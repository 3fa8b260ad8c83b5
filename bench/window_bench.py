#!/usr/bin/env python3
"""How fast the window program shows up, how much memory it takes, and
how quiet it is once the first update is done.

Runs under its own X session (Xvfb, openbox) against the update server on
loopback, so the figures do not depend on the desktop it is started from,
twice: with trayer, an X system tray, and with a StatusNotifierItem host
(a watcher and a host registered with it on a private session bus):

  window:  launch to the main window being viewable, median of N launches
  memory:  peak resident set (VmHWM) once the first update run is over
  idle:    CPU time used in the 30 s after the first run (utime+stime from
           /proc/PID/stat, and the scheduler's nanosecond count, since
           clock ticks are 10 ms and the goal is below one)

With --check-every the settings ask the window to keep the name current,
so that the idle figures include its checks and its address watch.

usage: bench/window_bench.py [--kestrune PATH] [--launches N] [--idle SECONDS]
                             [--check-every SECONDS]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(_ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
import trayhosts  # noqa: E402
import xsession  # noqa: E402
from kestrune_testing import UpdateServer, stop_process, wait_for  # noqa: E402

SETTINGS = b"username: alice\npassword: secret\n"
ACCOUNTS = "alice:secret\n"
TIMEOUT_S = 30.0
# Once the server has logged the first exchange the program still writes
# its last log lines and repaints; the idle window starts after that.
SETTLE_S = 1.0

GOAL_MAPPED_MS = 300.0
GOAL_RESIDENT_MIB = 40.0
GOAL_IDLE_CPU_MS = 10.0
# Set from --check-every.
EXTRA_SETTINGS = [b""]


def launch(program, address, env, work):
    directory = tempfile.mkdtemp(prefix="run-", dir=work)
    with open(os.path.join(directory, "morvath.ini"), "wb") as out:
        out.write(SETTINGS + EXTRA_SETTINGS[0])
    # Nothing remembered from an earlier launch, or the user's own: each
    # launch's first check sends.
    env = dict(env, XDG_STATE_HOME=os.path.join(directory, "state"))
    return subprocess.Popen([program, address], cwd=directory, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def time_to_mapped(program, address, session, env, work):
    """Seconds from launch until openbox shows the program's window."""
    with session.connect() as x:
        # Every map, reparent or configure below the root wakes us; the
        # short timeout only guards against a change we were not told of.
        x.watch_substructure()
        started = time.monotonic()
        process = launch(program, address, env, work)
        try:
            while x.mapped_client(process.pid) is None:
                if process.poll() is not None:
                    raise RuntimeError(f"kestrune exited with status {process.returncode}")
                if time.monotonic() - started > TIMEOUT_S:
                    raise RuntimeError("kestrune's window never appeared")
                x.wait_event(0.002)
            return time.monotonic() - started
        finally:
            stop_process(process)


def status_field(pid, name):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])  # kB
    raise RuntimeError(f"no {name} in /proc/{pid}/status")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        # Fields after the command name, which may itself hold spaces.
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def cpu_ns(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat", encoding="ascii") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended while we looked
    return total


def memory_and_idle(program, server, env, work, idle_s):
    before = server.exchanges()
    process = launch(program, server.address, env, work)
    try:
        wait_for(lambda: process.poll() is None and server.exchanges() > before,
                 TIMEOUT_S, "the first update run")
        time.sleep(SETTLE_S)
        peak_kib = status_field(process.pid, "VmHWM")
        ticks, ns = cpu_ticks(process.pid), cpu_ns(process.pid)
        time.sleep(idle_s)
        if process.poll() is not None:
            raise RuntimeError(f"kestrune exited with status {process.returncode} while idle")
        idle_ticks = cpu_ticks(process.pid) - ticks
        idle_ns = cpu_ns(process.pid) - ns
        extra_runs = server.exchanges() - before - 1
    finally:
        stop_process(process)
    tick_ms = 1000.0 / os.sysconf("SC_CLK_TCK")
    return peak_kib / 1024.0, idle_ticks * tick_ms, idle_ns / 1e6, extra_runs


def measure(program, server, session, env, work, args):
    times_ms = [1000.0 * time_to_mapped(program, server.address, session, env, work)
                for _ in range(args.launches)]
    return (times_ms, *memory_and_idle(program, server, env, work, args.idle))


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kestrune", default=xsession.KESTRUNE)
    parser.add_argument("--launches", type=int, default=10)
    parser.add_argument("--idle", type=float, default=30.0, metavar="SECONDS")
    parser.add_argument("--check-every", type=int, metavar="SECONDS",
                        help="keep the name current, checking this often")
    args = parser.parse_args()
    if args.check_every is not None:
        EXTRA_SETTINGS[0] = f"checkevery: {args.check_every}\n".encode("ascii")
    program = os.path.abspath(args.kestrune)
    if not os.path.isfile(program):
        parser.error(f"no program at {program} (build it, or give --kestrune)")

    work = tempfile.mkdtemp(prefix="kestrune-bench-")
    session = server = bus = watcher = None
    figures = []
    try:
        session = xsession.XSession().start()
        server = UpdateServer(accounts=ACCOUNTS)
        figures.append(("an X system tray (trayer)",
                        measure(program, server, session, session.env, work, args)))
        session.stop_tray()
        bus = trayhosts.SessionBus(work, session.env)
        watcher = trayhosts.Watcher(bus, work)
        bus.register_host()
        env = dict(session.env, DBUS_SESSION_BUS_ADDRESS=bus.address)
        figures.append(("a StatusNotifierItem host",
                        measure(program, server, session, env, work, args)))
    finally:
        for part in (watcher, bus, server, session):
            if part is not None:
                part.stop()
        shutil.rmtree(work, ignore_errors=True)

    print(f"program: {program}" + (f", checkevery: {args.check_every}"
                                    if args.check_every is not None else ""))
    for host, (times_ms, resident_mib, idle_tick_ms, idle_sched_ms, extra_runs) in figures:
        print(f"with {host}:")
        median_ms = statistics.median(times_ms)
        print(f"  window mapped after launch: median {median_ms:.1f} ms over {len(times_ms)} "
              f"launches (min {min(times_ms):.1f} ms, max {max(times_ms):.1f} ms)")
        print(f"    goal: within {GOAL_MAPPED_MS:.0f} ms -- "
              f"{verdict(median_ms <= GOAL_MAPPED_MS)}")
        print(f"  peak resident memory (VmHWM) after the first run: {resident_mib:.1f} MiB")
        print(f"    goal: at most {GOAL_RESIDENT_MIB:.0f} MiB -- "
              f"{verdict(resident_mib <= GOAL_RESIDENT_MIB)}")
        print(f"  CPU time while idle for {args.idle:.0f} s after the first run: "
              f"{idle_tick_ms:.0f} ms in clock ticks (utime+stime), "
              f"{idle_sched_ms:.3f} ms by the scheduler")
        idle_ms = max(idle_tick_ms, idle_sched_ms)
        print(f"    goal: under {GOAL_IDLE_CPU_MS:.0f} ms -- "
              f"{verdict(idle_ms < GOAL_IDLE_CPU_MS)}")
        if extra_runs:
            print(f"  note: {extra_runs} update run(s) after the first while idle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
