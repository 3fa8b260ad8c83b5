#!/usr/bin/env python3
"""A soak of kestrune-update --keep-current: it keeps a name current for a
chosen time against a server that cycles through failures, while the
address it reports moves now and then and sometimes flaps, and prints its
threads, descriptors, memory and the requests it made over time.

Runs in a network namespace of its own (needs root): the command's address
is on a dummy interface there, the server on the namespace's loopback. The
server's answer changes every PHASE seconds, in turn: updated, HTTP 503,
connection closed without an answer, an answer held back for 3 s, a
refused connection (nothing listening). The address moves every MOVE
seconds, and every fourth move is a burst of flips.

usage: bench/soak_keep_current.py [--kestrune-update PATH] [--minutes M]
                                  [--check-every S] [--phase S] [--move S]
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
from kestrune_testing import ip  # noqa: E402
from netns import NetworkNamespace  # noqa: E402

ADDRESSES = ("198.51.100.7", "198.51.100.8")
PHASES = ("updated", "http 503", "closed", "slow", "refused")
FLIPS_PER_BURST = 200


def serve_in_namespace(namespace, phase_seconds, counter_file):
    """Runs the cycling server inside the namespace, as a small script of its
    own: it counts the requests into `counter_file` as they come, and in
    the "refused" phase it does not listen at all."""
    script = r'''
import socket, sys, threading, time
phase_seconds = float(sys.argv[1]); counter_file = sys.argv[2]
PHASES = ("updated", "http 503", "closed", "slow", "refused")
started = time.monotonic(); requests = 0; lock = threading.Lock()
REPLY = (b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
         b"<HTML><HEAD><TITLE>1015</TITLE></HEAD></HTML>\r\n")
def phase():
    return PHASES[int((time.monotonic() - started) // phase_seconds) % len(PHASES)]
def answer(conn):
    global requests
    with conn:
        conn.settimeout(10)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                piece = conn.recv(4096)
                if not piece: return
                data += piece
        except OSError:
            return
        with lock:
            requests += 1
            open(counter_file, "w").write(str(requests))
        p = phase()
        try:
            if p == "updated": conn.sendall(REPLY)
            elif p == "http 503": conn.sendall(b"HTTP/1.0 503 Service Unavailable\r\n\r\n")
            elif p == "slow": time.sleep(3); conn.sendall(REPLY)
        except OSError:
            pass
listener = None
print(8080, flush=True)
while True:
    if phase() == "refused":
        if listener: listener.close(); listener = None
        time.sleep(0.2); continue
    if listener is None:
        listener = socket.socket(); listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 8080)); listener.listen(16); listener.settimeout(0.2)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        continue
    threading.Thread(target=answer, args=(conn,), daemon=True).start()
'''
    return subprocess.Popen(["ip", "netns", "exec", namespace, sys.executable, "-c", script,
                             str(phase_seconds), counter_file],
                            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)


def status_field(pid, field):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kestrune-update",
                        default=os.path.join(_ROOT, "build", "cli", "kestrune-update"))
    parser.add_argument("--minutes", type=float, default=15.0)
    parser.add_argument("--check-every", type=int, default=10, metavar="SECONDS")
    parser.add_argument("--phase", type=float, default=60.0, metavar="SECONDS")
    parser.add_argument("--move", type=float, default=45.0, metavar="SECONDS")
    parser.add_argument("--report-every", type=float, default=60.0, metavar="SECONDS")
    args = parser.parse_args()
    program = os.path.abspath(args.kestrune_update)

    network = NetworkNamespace("kestrune-soak")
    namespace = network.name
    work = tempfile.TemporaryDirectory(prefix="kestrune-soak-")
    server = process = None
    try:
        network.add_address_link("d0", f"{ADDRESSES[0]}/24")
        counter_file = os.path.join(work.name, "requests")
        with open(counter_file, "w") as counter:
            counter.write("0")
        server = serve_in_namespace(namespace, args.phase, counter_file)
        port = int(server.stdout.readline())
        with open(os.path.join(work.name, "morvath.ini"), "wb") as settings:
            settings.write(b"username: alice\npassword: s3cret\n"
                           + f"checkevery: {args.check_every}\n".encode("ascii"))
        output_path = os.path.join(work.name, "output")
        with open(output_path, "wb") as output:
            process = subprocess.Popen(
                ["ip", "netns", "exec", namespace, "env",
                 f"XDG_STATE_HOME={os.path.join(work.name, 'state')}", program,
                 "--keep-current", f"127.0.0.1:{port}"],
                cwd=work.name, stdin=subprocess.DEVNULL, stdout=output,
                stderr=subprocess.STDOUT)
        # `ip netns exec` replaces itself with env, env with the program.
        pid = process.pid

        print(f"kestrune-update --keep-current, check every {args.check_every} s, server phase "
              f"{args.phase:g} s ({', '.join(PHASES)}), address moves every {args.move:g} s")
        print(f"{'minute':>6} {'threads':>7} {'fds':>4} {'rss KiB':>8} {'hwm KiB':>8} "
              f"{'requests':>8} {'runs':>5} {'moves':>5} phase")
        started = time.monotonic()
        next_report = started
        next_move = started + args.move
        moves = 0
        current = 0
        end = started + args.minutes * 60
        while time.monotonic() < end and process.poll() is None:
            now = time.monotonic()
            if now >= next_move:
                moves += 1
                flips = FLIPS_PER_BURST if moves % 4 == 0 else 1
                for _ in range(flips):
                    ip("-n", namespace, "addr", "del", f"{ADDRESSES[current]}/24", "dev", "d0")
                    current = 1 - current
                    ip("-n", namespace, "addr", "add", f"{ADDRESSES[current]}/24", "dev", "d0")
                next_move += args.move
            if now >= next_report:
                with open(counter_file) as counter:
                    requests = counter.read().strip() or "0"
                with open(output_path, "rb") as output:
                    runs = output.read().count(b"MORVATH v0.01")
                phase = PHASES[int((now - started) // args.phase) % len(PHASES)]
                print(f"{(now - started) / 60:6.1f} {status_field(pid, 'Threads'):7d} "
                      f"{descriptors(pid):4d} {status_field(pid, 'VmRSS'):8d} "
                      f"{status_field(pid, 'VmHWM'):8d} {requests:>8} {runs:5d} {moves:5d} "
                      f"{phase}", flush=True)
                next_report += args.report_every
            time.sleep(0.2)
        if process.poll() is not None:
            print(f"the command ended early with status {process.returncode}")
            return 1
        process.send_signal(signal.SIGTERM)
        status = process.wait(10)
        print(f"stopped with status {status}")
        return 0 if status == 0 else 1
    finally:
        for child in (process, server):
            if child is not None and child.poll() is None:
                child.kill()
                child.wait()
        network.delete()
        work.cleanup()


if __name__ == "__main__":
    sys.exit(main())
