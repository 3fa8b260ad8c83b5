#!/usr/bin/env python3
"""What kestrune-update --keep-current costs while it keeps a name current:
its resident memory, and the CPU time it uses between checks.

Runs the command against the update server on loopback with a check every
CHECK seconds for a while, then reports:

  memory:  resident set (VmRSS) and its peak (VmHWM) at the end
  idle:    CPU time (the scheduler's nanosecond count) over the run, less
           what the first check and update took, per check interval

usage: bench/keep_current_bench.py [--kestrune-update PATH] [--check-every S] [--seconds S]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
from kestrune_testing import UpdateServer, stop_process, wait_for  # noqa: E402

ACCOUNTS = "alice:s3cret\n"
GOAL_RESIDENT_MIB = 4.0


def status_kib(pid, field):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat", encoding="ascii") as schedstat:
        return int(schedstat.read().split()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kestrune-update",
                        default=os.path.join(_ROOT, "build", "cli", "kestrune-update"))
    parser.add_argument("--check-every", type=int, default=10, metavar="SECONDS")
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()
    program = os.path.abspath(args.kestrune_update)
    if not os.path.isfile(program):
        parser.error(f"no program at {program} (build it, or give --kestrune-update)")

    with tempfile.TemporaryDirectory(prefix="kestrune-keep-bench-") as work, \
            UpdateServer(accounts=ACCOUNTS) as server:
        with open(os.path.join(work, "morvath.ini"), "wb") as out:
            out.write(f"username: alice\npassword: s3cret\ncheckevery: {args.check_every}\n"
                      .encode("ascii"))
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        process = subprocess.Popen([program, "--keep-current", server.address], cwd=work,
                                   env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: server.count() == 1, 30.0, "the first update")
            server.wait_answered(1, 30.0)
            time.sleep(0.5)
            after_first = cpu_ns(process.pid)
            time.sleep(args.seconds)
            idle_ns = cpu_ns(process.pid) - after_first
            resident = status_kib(process.pid, "VmRSS")
            peak = status_kib(process.pid, "VmHWM")
            updates = server.count()
        finally:
            stop_process(process)

    checks = args.seconds / args.check_every
    print(f"program: {program}, checkevery: {args.check_every}, watched {args.seconds:.0f} s")
    print(f"  updates sent: {updates} (the first check's only, when the address held)")
    print(f"  resident memory: {resident / 1024:.2f} MiB (peak {peak / 1024:.2f} MiB)")
    print(f"    goal: under {GOAL_RESIDENT_MIB:.0f} MiB -- "
          f"{'met' if peak / 1024 < GOAL_RESIDENT_MIB else 'MISSED'}")
    print(f"  CPU time after the first update: {idle_ns / 1e6:.3f} ms over {checks:.0f} "
          f"checks, {idle_ns / 1e6 / max(checks, 1):.3f} ms a check")
    return 0


if __name__ == "__main__":
    sys.exit(main())
