#!/usr/bin/env python3
"""Scriptable stand-in for the update web server, for tests and demos.

Either replays a JSON case (fixed bytes, delays, trickles, holds, resets)
on every connection, or behaves like the real update CGI against a small
accounts file, or like a dyndns2 provider (basic authentication, a user
agent, answers from a script or a provider's own).  Standard library only,
so it runs wherever the client tests run.
"""

import argparse
import base64
import binascii
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

REQUEST_END = b"\r\n\r\n"
REQUEST_LIMIT = 64 * 1024
READ_TIMEOUT_S = 10.0
HOLD_TIMEOUT_S = 120.0
# After our FIN, give the client a moment to close its side; closing with
# unread input pending would make the kernel send a RST instead.
DRAIN_TIMEOUT_S = 2.0
STREAM_CHUNK = 64 * 1024

UPDATE_PATH = "/cgi-bin/cgi_updateip.exe"
RESULT_WORDS = {
    1002: "Bad password",
    1003: "Missing user name",
    1004: "Missing password",
    1013: "Missing address",
    1014: "Unknown user",
    1015: "Updated successfully",
}


def log(message):
    # One unbuffered write per line: handler threads never interleave
    # and never hold a stream lock when the process exits.
    os.write(2, (message + "\n").encode("utf-8", "backslashreplace"))


def write_atomically(path, data):
    directory, name = os.path.split(path)
    temp_path = os.path.join(directory, "." + name + ".tmp")
    with open(temp_path, "wb") as temp_file:
        temp_file.write(data)
    os.replace(temp_path, path)


# ---------------------------------------------------------------- case files

def piece_bytes(description, where):
    """Bytes of a {"text": ...} or {"hex": ...} object."""
    if "text" in description and "hex" not in description:
        return description["text"].encode("latin-1")
    if "hex" in description and "text" not in description:
        return bytes.fromhex(description["hex"])
    raise ValueError(f"{where}: needs exactly one of \"text\" or \"hex\"")


def load_piece(description, where):
    """Turn one piece into (delay in s, unit bytes, repeat count)."""
    delay_s = description.get("delay_ms", 0) / 1000.0
    if "repeat" in description:
        repeat = description["repeat"]
        count = repeat.get("count")
        if not isinstance(count, int) or count < 0:
            raise ValueError(f"{where}.repeat: \"count\" must be an integer >= 0")
        return delay_s, piece_bytes(repeat, where + ".repeat"), count
    return delay_s, piece_bytes(description, where), 1


def load_case(path):
    with open(path, encoding="utf-8") as case_file:
        description = json.load(case_file)
    case = {
        "read": description.get("read", True),
        "pieces": [load_piece(piece, f"pieces[{index}]")
                   for index, piece in enumerate(description.get("pieces", []))],
        "trickle": None,
        "then": description.get("then", "close"),
    }
    if case["then"] not in ("close", "hold", "reset"):
        raise ValueError("\"then\" must be \"close\", \"hold\" or \"reset\"")
    if "trickle" in description:
        trickle = description["trickle"]
        data = piece_bytes(trickle, "trickle")
        if not data:
            raise ValueError("trickle: needs at least one byte")
        case["trickle"] = (data, trickle.get("interval_ms", 100) / 1000.0,
                           trickle.get("duration_ms", 0) / 1000.0)
    return case


def load_accounts(path):
    accounts = {}
    with open(path, encoding="utf-8") as accounts_file:
        for number, line in enumerate(accounts_file, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            user, colon, password = line.partition(":")
            if not colon:
                raise ValueError(f"{path}:{number}: expected user:password")
            accounts[user.encode("utf-8")] = password.encode("utf-8")
    return accounts


# ------------------------------------------------------------ socket helpers

def read_request(conn):
    """Read until a blank line, EOF, the size limit or the time limit."""
    data = b""
    deadline = time.monotonic() + READ_TIMEOUT_S
    while REQUEST_END not in data and len(data) < REQUEST_LIMIT:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        conn.settimeout(remaining)
        try:
            chunk = conn.recv(REQUEST_LIMIT - len(data))
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def wait_for_close(conn, timeout_s):
    """Discard input until the client closes or timeout_s pass."""
    deadline = time.monotonic() + timeout_s
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return
        conn.settimeout(remaining)
        try:
            if not conn.recv(STREAM_CHUNK):
                return
        except OSError:
            return


def close_orderly(conn):
    try:
        conn.shutdown(socket.SHUT_WR)
    except OSError:
        return
    wait_for_close(conn, DRAIN_TIMEOUT_S)


def close_with_reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


# ---------------------------------------------------------------- case mode

def send_repeated(conn, unit, count):
    if not unit or not count:
        return
    per_chunk = max(1, STREAM_CHUNK // len(unit))
    chunk = unit * per_chunk
    full_chunks, rest = divmod(count, per_chunk)
    for _ in range(full_chunks):
        conn.sendall(chunk)
    conn.sendall(unit * rest)


def send_trickle(conn, data, interval_s, duration_s):
    end = time.monotonic() + duration_s
    index = 0
    while time.monotonic() < end:
        conn.sendall(data[index:index + 1])
        index = (index + 1) % len(data)
        time.sleep(max(0.0, min(interval_s, end - time.monotonic())))


def play_case(conn, case):
    """Send the scripted reply; returns (bytes sent, how it ended)."""
    sent = 0
    try:
        for delay_s, unit, count in case["pieces"]:
            time.sleep(delay_s)
            send_repeated(conn, unit, count)
            sent += len(unit) * count
        if case["trickle"]:
            send_trickle(conn, *case["trickle"])
    except OSError as error:
        return sent, f"client went away ({error.__class__.__name__})"
    then = case["then"]
    if then == "hold":
        wait_for_close(conn, HOLD_TIMEOUT_S)
    elif then == "reset":
        close_with_reset(conn)
    else:
        close_orderly(conn)
    return sent, then


# ------------------------------------------------------------- service mode

def html_reply(status, title, body):
    return (f"HTTP/1.0 {status}\r\nContent-Type: text/html\r\n\r\n"
            f"<HTML><HEAD>\r\n<TITLE>{title}</TITLE>\r\n</HEAD>"
            f"<BODY>{body}</BODY></HTML>\r\n").encode("latin-1")


def parse_query(query):
    """First occurrence of each field wins; '+' is kept as is."""
    fields = {}
    for field in query.split("&"):
        if field:
            name, _, value = field.partition("=")
            fields.setdefault(name, urllib.parse.unquote_to_bytes(value))
    return fields


def result_code(fields, accounts):
    if "username" not in fields:
        return 1003
    if "password" not in fields:
        return 1004
    user = fields["username"]
    if user not in accounts:
        return 1014
    if fields["password"] != accounts[user]:
        return 1002
    if not fields.get("ipaddress"):
        return 1013
    return 1015


def answer_service(request, service):
    """Returns (reply bytes, log summary) for one request."""
    request_line = request.split(b"\r\n", 1)[0].decode("latin-1")
    parts = request_line.split(" ")
    if len(parts) != 3 or parts[0] != "GET" or not parts[2].startswith("HTTP/"):
        return html_reply("400 Bad Request", "400 Bad Request", "Bad request"), "400"
    path, _, query = parts[1].partition("?")
    if path != UPDATE_PATH:
        return html_reply("404 Not Found", "404 Not Found", "Not found"), "404"
    fields = parse_query(query)
    code = result_code(fields, service["accounts"])
    user = fields.get("username", b"").decode("latin-1")
    summary = f"user {user!r} -> {code}"
    if code == 1015:
        address = fields["ipaddress"].decode("latin-1")
        with service["lock"]:
            service["addresses"][user] = address
        summary += f", now at {address!r}"
    return html_reply("200 OK", code, RESULT_WORDS[code]), summary


def serve_answer(conn, request, answer):
    """Sends what `answer` (a function of the request) gives, then closes."""
    if not request:
        close_orderly(conn)
        return "nothing to answer"
    reply, summary = answer(request)
    try:
        conn.sendall(reply)
    except OSError as error:
        return f"{summary}, client went away ({error.__class__.__name__})"
    close_orderly(conn)
    return summary


# -------------------------------------------------------------- dyndns2 mode

DYNDNS2_PATH = "/nic/update"
DYNDNS2_AGENT_PREFIX = "Kestrune/"


def load_script(path):
    """A JSON list of answers, one per request, the last one repeated:
    {"status": 200, "body": "good {myip}\n"}; "{myip}" stands for the
    address the request sent.  Bodies are Latin-1 text."""
    with open(path, encoding="utf-8") as script_file:
        answers = json.load(script_file)
    if not isinstance(answers, list) or not answers:
        raise ValueError("a script is a non-empty JSON list of answers")
    for index, answer in enumerate(answers):
        if not isinstance(answer.get("status", 200), int) or \
                not isinstance(answer.get("body", ""), str):
            raise ValueError(f"answer {index}: \"status\" is a number, \"body\" a text")
    return answers


def plain_reply(status, body, headers=""):
    data = body.encode("latin-1")
    return (f"HTTP/1.0 {status}\r\nContent-Type: text/plain\r\n{headers}"
            f"Content-Length: {len(data)}\r\n\r\n").encode("latin-1") + data


def header_fields(request):
    """{lower-case name: value} of the request's header lines."""
    fields = {}
    for line in request.split(b"\r\n")[1:]:
        name, colon, value = line.partition(b":")
        if colon:
            fields[name.strip().lower().decode("latin-1")] = value.strip()
    return fields


def basic_credentials(value):
    """(user, password) bytes of an "Authorization: Basic" value, or None."""
    scheme, _, encoded = value.partition(b" ")
    if scheme.lower() != b"basic":
        return None
    try:
        decoded = base64.b64decode(encoded.strip(), validate=True)
    except binascii.Error:
        return None
    user, colon, password = decoded.partition(b":")
    return (user, password) if colon else None


def provider_answer(names, address, dyndns2, user):
    """What a provider says when no script does: good for a new address,
    nochg for the one it has."""
    lines = []
    with dyndns2["lock"]:
        for name in names:
            key = (user, name)
            word = "nochg" if dyndns2["addresses"].get(key) == address else "good"
            dyndns2["addresses"][key] = address
            lines.append(f"{word} {address}")
    return "\n".join(lines) + "\n"


def answer_dyndns2(request, dyndns2):
    """Returns (reply bytes, log summary) for one request."""
    request_line = request.split(b"\r\n", 1)[0].decode("latin-1")
    parts = request_line.split(" ")
    if len(parts) != 3 or parts[0] != "GET" or not parts[2].startswith("HTTP/"):
        return plain_reply("400 Bad Request", "bad request\n"), "400"
    path, _, query = parts[1].partition("?")
    if path != dyndns2["path"]:
        return plain_reply("404 Not Found", "not found\n"), "404"
    headers = header_fields(request)
    credentials = basic_credentials(headers.get("authorization", b""))
    accounts = dyndns2["accounts"]
    if credentials is None or accounts.get(credentials[0]) != credentials[1]:
        return (plain_reply("401 Unauthorized", "badauth\n",
                            'WWW-Authenticate: Basic realm="dyndns2"\r\n'), "401")
    user = credentials[0].decode("latin-1")
    if not headers.get("user-agent", b"").decode("latin-1").startswith(DYNDNS2_AGENT_PREFIX):
        return plain_reply("200 OK", "badagent\n"), f"user {user!r} -> badagent"
    fields = parse_query(query)
    names = fields.get("hostname", b"").decode("latin-1").split(",")
    address = fields.get("myip", b"").decode("latin-1")
    with dyndns2["lock"]:
        number = dyndns2["served"]
        dyndns2["served"] += 1
    script = dyndns2["script"]
    if script is None:
        answer = {"status": 200, "body": provider_answer(names, address, dyndns2, user)}
    else:
        answer = script[min(number, len(script) - 1)]
    status = answer.get("status", 200)
    body = answer.get("body", "").replace("{myip}", address)
    reply = plain_reply(f"{status} Scripted", body)
    return reply, f"user {user!r} hosts {names!r} myip {address!r} -> {status} {body!r}"


# --------------------------------------------------------------- connections

def tls_context(cert, key, old_only):
    """A server context for the certificate; old_only offers TLS 1.0 alone."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if old_only:
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1
    return context


def handle_connection(conn, peer, number, settings):
    try:
        if settings["tls"] is not None:
            conn.settimeout(READ_TIMEOUT_S)
            try:
                conn = settings["tls"].wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError) as error:
                # Nothing of the request can have arrived: say so, record nothing.
                log(f"#{number} {peer[0]}:{peer[1]} TLS handshake failed: {error!r}")
                return
            log(f"#{number} {peer[0]}:{peer[1]} TLS {conn.version()}")
        read = settings["case"] is None or settings["case"]["read"]
        request = read_request(conn) if read else b""
        if settings["record"]:
            write_atomically(os.path.join(settings["record"], f"request-{number:04d}.bin"),
                             request)
        if settings["case"] is not None:
            sent, ending = play_case(conn, settings["case"])
            outcome = f"sent {sent} bytes, {ending}"
        elif settings["dyndns2"] is not None:
            outcome = serve_answer(conn, request,
                                   lambda got: answer_dyndns2(got, settings["dyndns2"]))
        else:
            outcome = serve_answer(conn, request,
                                   lambda got: answer_service(got, settings["service"]))
        log(f"#{number} {peer[0]}:{peer[1]} received {len(request)} bytes; {outcome}")
    except Exception as error:  # one broken connection must not stop the server
        log(f"#{number} {peer[0]}:{peer[1]} failed: {error!r}")
    finally:
        conn.close()


def listen(host, port, backlog):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(backlog)
    return server


def accept_forever(server, settings):
    number = 0
    while True:
        conn, peer = server.accept()
        number += 1
        threading.Thread(target=handle_connection, args=(conn, peer, number, settings),
                         daemon=True).start()


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Scriptable update server for tests and demos. Prints the "
                    "listening port on stdout, then serves until killed.")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default %(default)s)")
    parser.add_argument("--port", type=int, default=0, help="TCP port, 0 lets the kernel choose (default)")
    parser.add_argument("--port-file", metavar="PATH", help="also write the port to PATH (atomically)")
    parser.add_argument("--record", metavar="DIR",
                        help="save each request's bytes as DIR/request-NNNN.bin")
    parser.add_argument("--backlog", type=int, default=16, metavar="N",
                        help="listen() backlog (default %(default)s)")
    parser.add_argument("--tls-cert", metavar="PEM",
                        help="speak TLS with this certificate (chain) before anything else")
    parser.add_argument("--tls-key", metavar="PEM", help="the private key of --tls-cert")
    parser.add_argument("--tls-old-only", action="store_true",
                        help="with --tls-cert: offer TLS 1.0 and nothing newer")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--case", metavar="FILE", help="JSON case replayed on every connection")
    mode.add_argument("--service", metavar="ACCOUNTS",
                      help="act like the update CGI; ACCOUNTS holds user:password lines")
    mode.add_argument("--dyndns2", metavar="ACCOUNTS",
                      help="act like a dyndns2 provider: basic authentication against ACCOUNTS "
                           "(user:password lines, UTF-8) or HTTP 401, a user agent starting "
                           f"{DYNDNS2_AGENT_PREFIX!r} or \"badagent\", then the --script's "
                           "answers, or \"good\" for a new address and \"nochg\" for the same")
    parser.add_argument("--script", metavar="FILE",
                        help="with --dyndns2: a JSON list of answers, one per request, the last "
                             "repeated: {\"status\": 200, \"body\": \"good {myip}\\n\"}")
    parser.add_argument("--path", default=DYNDNS2_PATH,
                        help="with --dyndns2: the update path (default %(default)s)")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(argv)
    for stop_signal in (signal.SIGTERM, signal.SIGINT):
        signal.signal(stop_signal, lambda *_: sys.exit(0))
    settings = {"record": args.record, "case": None, "service": None, "dyndns2": None,
                "tls": None}
    try:
        if args.tls_cert:
            settings["tls"] = tls_context(args.tls_cert, args.tls_key, args.tls_old_only)
        if args.case:
            settings["case"] = load_case(args.case)
        elif args.dyndns2:
            settings["dyndns2"] = {"accounts": load_accounts(args.dyndns2), "path": args.path,
                                   "script": load_script(args.script) if args.script else None,
                                   "addresses": {}, "served": 0, "lock": threading.Lock()}
        else:
            settings["service"] = {"accounts": load_accounts(args.service),
                                   "addresses": {}, "lock": threading.Lock()}
    except (OSError, ValueError, TypeError, AttributeError, ssl.SSLError) as error:
        log(f"update_server: {error}")
        return 2

    server = listen(args.host, args.port, args.backlog)
    port = server.getsockname()[1]
    if args.port_file:
        write_atomically(args.port_file, f"{port}\n".encode("ascii"))
    print(port, flush=True)
    try:
        accept_forever(server, settings)
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
