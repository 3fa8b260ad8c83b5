"""Self-test of the scriptable update server, over loopback only."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "update_server.py")
CASES = os.path.join(HERE, "cases")

REPLY_1015 = (b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><HEAD>\r\n"
              b"<TITLE>1015</TITLE>\r\n</HEAD><BODY>Updated successfully</BODY></HTML>\r\n")
RESULT_REPLY = re.compile(rb"HTTP/1\.0 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><HEAD>\r\n"
                          rb"<TITLE>(\d{4})</TITLE>\r\n</HEAD><BODY>[A-Za-z ]+</BODY></HTML>\r\n")
SIMPLE_REQUEST = b"GET / HTTP/1.0\r\n\r\n"
# A server told to stop ends at once; this bound only has to tell that from
# never, on a machine busy with sanitizer builds (5 s was seen to be short).
STOP_TIMEOUT_S = 30


def case_path(name):
    return os.path.join(CASES, name)


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=5)


def read_to_end(sock):
    data = b""
    while chunk := sock.recv(65536):
        data += chunk
    return data


def exchange(port, request):
    with connect(port) as sock:
        sock.sendall(request)
        return read_to_end(sock)


class ServerTestCase(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.temp = temp.name
        self.log_path = os.path.join(self.temp, "server.log")

    def start_server(self, *args):
        """Starts the server, checks the port file agrees with stdout, returns the port."""
        port_file = os.path.join(self.temp, "port")
        with open(self.log_path, "wb") as log:
            self.server = subprocess.Popen(
                [sys.executable, SERVER, "--port", "0", "--port-file", port_file, *args],
                stdout=subprocess.PIPE, stderr=log)
        self.addCleanup(self.stop_server)
        line = self.server.stdout.readline()
        self.assertRegex(line, rb"^\d+\n$", "server did not print its port")
        with open(port_file, "rb") as port_text:
            self.assertEqual(port_text.read(), line)
        return int(line)

    def stop_server(self):
        """SIGTERM must end the server with status 0."""
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.wait(STOP_TIMEOUT_S), 0)
        self.server.stdout.close()

    def write_file(self, name, content):
        path = os.path.join(self.temp, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(content)
        return path


class CommandLineTest(unittest.TestCase):
    def test_help_describes_both_modes(self):
        result = subprocess.run([sys.executable, SERVER, "--help"],
                                capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 0)
        self.assertIn("--case", result.stdout)
        self.assertIn("--service", result.stdout)

    def test_invalid_case_is_refused_before_listening(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json") as case:
            json.dump({"pieces": [], "then": "explode"}, case)
            case.flush()
            result = subprocess.run([sys.executable, SERVER, "--case", case.name],
                                    capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertIn("then", result.stderr)


class CaseModeTest(ServerTestCase):
    def test_records_exact_request_bytes_of_each_connection(self):
        record = os.path.join(self.temp, "record")
        os.mkdir(record)
        port = self.start_server("--case", case_path("success-1015.json"), "--record", record)

        with connect(port) as sock:
            # Split mid-line and carrying non-ASCII bytes, as a real client might.
            sock.sendall(b"GET /x HTTP/1.0\r\nX-Odd: \x00\xfe")
            time.sleep(0.05)
            sock.sendall(b"\r\n\r\n")
            self.assertEqual(read_to_end(sock), REPLY_1015)
        with connect(port) as sock:
            sock.sendall(b"GET /unfinished")
            sock.shutdown(socket.SHUT_WR)
            self.assertEqual(read_to_end(sock), REPLY_1015)
        oversized = bytes(range(256)) * 400
        self.assertEqual(exchange(port, oversized), REPLY_1015)

        self.assertEqual(sorted(os.listdir(record)),
                         ["request-0001.bin", "request-0002.bin", "request-0003.bin"])
        expected = [b"GET /x HTTP/1.0\r\nX-Odd: \x00\xfe\r\n\r\n", b"GET /unfinished",
                    oversized[:64 * 1024]]
        for number, request in enumerate(expected, 1):
            with open(os.path.join(record, f"request-{number:04d}.bin"), "rb") as saved:
                self.assertEqual(saved.read(), request)

    def test_pieces_arrive_in_order_after_their_delays(self):
        with open(case_path("split-pieces.json"), encoding="utf-8") as case:
            pieces = [piece["text"].encode("latin-1") for piece in json.load(case)["pieces"]]
        port = self.start_server("--case", case_path("split-pieces.json"))

        with connect(port) as sock:
            sock.sendall(SIMPLE_REQUEST)
            arrivals = []
            while chunk := sock.recv(65536):
                arrivals.append((time.monotonic(), chunk))

        self.assertEqual([chunk for _, chunk in arrivals], pieces)
        gaps = [later - earlier for (earlier, _), (later, _) in zip(arrivals, arrivals[1:])]
        for gap in gaps:
            self.assertGreaterEqual(gap, 0.15)

    def test_repeat_and_trickle_stream_exact_bytes(self):
        case = self.write_file("stream.json", json.dumps({
            "read": False,
            "pieces": [{"text": "H\u00fe"}, {"repeat": {"hex": "00ff", "count": 300000}}],
            "trickle": {"text": "ab", "interval_ms": 20, "duration_ms": 110},
        }))
        port = self.start_server("--case", case)

        with connect(port) as sock:
            sock.sendall(SIMPLE_REQUEST)
            data = read_to_end(sock)
            # The request was never read; an orderly close must still not turn
            # into a RST that breaks a client that keeps writing.
            time.sleep(0.1)
            sock.sendall(b"late")

        body_end = 2 + 2 * 300000
        self.assertEqual(data[:body_end], b"H\xfe" + b"\x00\xff" * 300000)
        trickled = data[body_end:]
        self.assertTrue(1 <= len(trickled) <= 6, trickled)
        self.assertEqual(trickled, (b"ab" * 3)[:len(trickled)])

    def test_reset_reaches_client_as_connection_reset(self):
        port = self.start_server("--case", case_path("reset.json"))
        # The reset can beat a non-blocking connect to its completion check.
        with self.assertRaises(ConnectionResetError):
            with connect(port) as sock:
                sock.recv(1)

    def test_hold_keeps_connection_open_and_silent(self):
        port = self.start_server("--case", case_path("silent.json"))
        with connect(port) as sock:
            sock.sendall(SIMPLE_REQUEST)
            sock.settimeout(0.5)
            with self.assertRaises(TimeoutError):
                sock.recv(1)

    def test_serves_clients_at_once_and_in_a_row(self):
        port = self.start_server("--case", case_path("success-1015.json"))
        with connect(port):
            # This client never finishes its request; others must not wait for it.
            for _ in range(100):
                self.assertEqual(exchange(port, SIMPLE_REQUEST), REPLY_1015)


class ServiceModeTest(ServerTestCase):
    CGI = "GET /cgi-bin/cgi_updateip.exe?"
    TABLE = [
        ("success", CGI + "username=alice&password=s3cret%3Ax&ipaddress=192.0.2.7 HTTP/1.0", 1015),
        ("plus stays plus", CGI + "username=bob&password=pa+ss&ipaddress=192.0.2.8 HTTP/1.0", 1015),
        ("%20 is not plus", CGI + "username=bob&password=pa%20ss&ipaddress=192.0.2.8 HTTP/1.0", 1002),
        ("password split at first colon", CGI + "username=alice&password=s3cret&ipaddress=192.0.2.7 HTTP/1.0", 1002),
        ("unknown user", CGI + "username=carol&password=x&ipaddress=192.0.2.9 HTTP/1.1", 1014),
        ("user checked before address", CGI + "username=carol&password=x HTTP/1.0", 1014),
        ("missing address", CGI + "username=alice&password=s3cret%3Ax HTTP/1.0", 1013),
        ("empty address", CGI + "username=alice&password=s3cret%3Ax&ipaddress= HTTP/1.0", 1013),
        ("missing username", CGI + "password=s3cret%3Ax&ipaddress=192.0.2.7 HTTP/1.0", 1003),
        ("username checked first", CGI + "ipaddress=192.0.2.7 HTTP/1.0", 1003),
        ("missing password", CGI + "username=alice&ipaddress=192.0.2.7 HTTP/1.0", 1004),
        ("other path", "GET /cgi-bin/other.exe?username=alice HTTP/1.0", "404 Not Found"),
        ("path prefix only", "GET /cgi-bin/cgi_updateip.exe/x?username=alice HTTP/1.0", "404 Not Found"),
        ("not a GET", "POST /cgi-bin/cgi_updateip.exe HTTP/1.0", "400 Bad Request"),
        ("two-part request line", "GET /cgi-bin/cgi_updateip.exe", "400 Bad Request"),
    ]

    def test_answers_like_the_update_cgi(self):
        accounts = self.write_file("accounts", "# test accounts\n\nalice:s3cret:x\nbob:pa+ss\n")
        record = os.path.join(self.temp, "record")
        os.mkdir(record)
        port = self.start_server("--service", accounts, "--record", record)

        requests = []
        for name, request_line, expected in self.TABLE:
            with self.subTest(name):
                request = request_line.encode("latin-1") + b"\r\nHost: localhost\r\n\r\n"
                requests.append(request)
                reply = exchange(port, request)
                if isinstance(expected, int):
                    match = RESULT_REPLY.fullmatch(reply)
                    self.assertIsNotNone(match, reply)
                    self.assertEqual(int(match.group(1)), expected)
                else:
                    self.assertTrue(reply.startswith(f"HTTP/1.0 {expected}\r\n".encode()), reply)

        self.assertEqual(exchange(port, requests[0]), REPLY_1015)
        with open(os.path.join(record, "request-0001.bin"), "rb") as saved:
            self.assertEqual(saved.read(), requests[0])

        self.stop_server()
        with open(self.log_path, "rb") as log:
            text = log.read()
        self.assertIn(b"alice", text)
        self.assertIn(b"1015", text)
        self.assertIn(b"192.0.2.7", text)
        for secret in (b"s3cret", b"pa+ss", b"pa%20ss"):
            self.assertNotIn(secret, text)


if __name__ == "__main__":
    unittest.main()
