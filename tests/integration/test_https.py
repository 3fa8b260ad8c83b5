"""kestrune-update over https://: real web servers (lighttpd with mod_openssl,
Apache with mod_ssl) serving the update CGI with certificates made at test
time, a table of hostile TLS servers, what the wire carries, and check pages
over TLS. The test CA is trusted through OpenSSL's SSL_CERT_FILE or through
the settings key cafile, never through the machine's own store.
"""

import concurrent.futures
import contextlib
import math
import os
import re
import select
import socket
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    SLOWDOWN, STATUS, UpdateServer, http_error_lines, returned_lines, run_tests, run_update,
    settings_text, status_lines_after_contacting, update_request, wait_for, without_library)
from tls_testing import (  # noqa: E402
    ACCOUNTS, PASSWORD, REPLY_HEADER, SLACK_S, USER, Apache, Lighttpd, hostile_cases,
    pki_in_temp, tls_server)

# The settings' timeout for the cases that wait a bound out, in place of
# 21 s to connect and 14.25 s for the reply.
TIMEOUT_S = math.ceil(3 * SLOWDOWN)
TIMEOUT_LINE = b"timeout: %d" % TIMEOUT_S
FIRST_DATA_S = TIMEOUT_S
SECURE_LINE = re.compile(re.escape(STATUS) + r"Secure connection: TLSv1\.[23], CN=localhost$")


def clean_environment(**extra):
    """This process's environment without OpenSSL's own store variables."""
    env = {name: value for name, value in os.environ.items()
           if name not in ("SSL_CERT_FILE", "SSL_CERT_DIR")}
    env.update(extra)
    return env


def failure_lines(text):
    return [STATUS + f"Connection failed ({text}).", STATUS + "Done."]


class TestWithPki(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._pki_context = pki_in_temp()
        cls.pki = cls._pki_context.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls._pki_context.__exit__(None, None, None)

    def settings(self, *extra):
        return settings_text(user=USER, password=PASSWORD) + b"".join(
            line + b"\n" for line in extra)


class RealWebServers(TestWithPki):
    def test_command_updates_through_each_web_server(self):
        trust = {
            "SSL_CERT_FILE": (lambda: [], lambda: clean_environment(SSL_CERT_FILE=self.pki.ca)),
            "cafile": (lambda: [b"cafile: " + self.pki.ca.encode()], clean_environment),
        }
        for server_type in (Lighttpd, Apache):
            with server_type(self.pki, ACCOUNTS) as server:
                for host in ("localhost", "127.0.0.1"):
                    for how, (extra, env) in trust.items():
                        with self.subTest(server=server_type.NAME, host=host, trust=how):
                            run = run_update(self.settings(*extra()),
                                             args=[f"https://{host}:{server.port}"], env=env())
                            lines = status_lines_after_contacting(run.stdout)
                            self.assertRegex(lines[0], SECURE_LINE)
                            self.assertEqual(lines[1:], returned_lines("Updated successfully"))
                            self.assertEqual(run.code, 0, run.stdout)
                            answered = server.fields()[-1]
                            self.assertEqual(answered["https"], "on")
                            self.assertEqual(answered["host"], f"{host}:{server.port}")
                            self.assertEqual(answered["fields"]["username"].encode("latin-1"),
                                             USER)
                            self.assertEqual(answered["fields"]["password"].encode("latin-1"),
                                             PASSWORD)

    def test_without_trust_in_the_test_ca_nothing_reaches_the_server(self):
        with Lighttpd(self.pki, ACCOUNTS) as server:
            run = run_update(self.settings(), args=[f"https://localhost:{server.port}"],
                             env=clean_environment())
            self.assertEqual(status_lines_after_contacting(run.stdout), failure_lines(
                "the server's certificate is issued by an authority this system does not "
                "trust"))
            self.assertEqual(run.code, 1)
            self.assertEqual(server.fields(), [])
            self.assertNotIn("GET", server.access_log())

    def test_the_memory_of_confirmed_updates_keeps_https_apart(self):
        with Lighttpd(self.pki, ACCOUNTS) as secure, UpdateServer(accounts=ACCOUNTS) as plain, \
                tempfile.TemporaryDirectory(prefix="kestrune-state-") as state:
            env = clean_environment(SSL_CERT_FILE=self.pki.ca, XDG_STATE_HOME=state)
            secure_server = f"https://127.0.0.1:{secure.port}"
            for _ in range(2):
                run = run_update(self.settings(), args=["--if-changed", secure_server], env=env)
                self.assertEqual(run.code, 0, run.stdout)
            # The second run found the update confirmed and sent nothing.
            self.assertEqual(len(secure.fields()), 1)
            # What was confirmed over https:// says nothing of a plain server.
            run = run_update(self.settings(), args=["--if-changed", plain.address], env=env)
            self.assertEqual(run.code, 0, run.stdout)
            self.assertEqual(plain.count(), 1)

    def test_a_cafile_that_holds_no_certificate_says_so(self):
        with Lighttpd(self.pki, ACCOUNTS) as server:
            missing = os.path.join(self.pki.dir, "missing.pem")
            run = run_update(self.settings(b"cafile: " + missing.encode()),
                             args=[f"https://localhost:{server.port}"], env=clean_environment())
            self.assertEqual(status_lines_after_contacting(run.stdout), failure_lines(
                f"no certificate could be read from the cafile {missing}"))
            self.assertEqual(run.code, 1)


@contextlib.contextmanager
def recording_relay(target_port):
    """A TCP relay on loopback to target_port that keeps every byte it passes
    in either direction: what a capture on the wire would see."""
    listener = socket.create_server(("127.0.0.1", 0))
    wire = bytearray()
    stop = threading.Event()

    def pump(source, sink):
        while not stop.is_set():
            ready, _, _ = select.select([source], [], [], 0.1)
            if not ready:
                continue
            data = source.recv(65536)
            if not data:
                with contextlib.suppress(OSError):
                    sink.shutdown(socket.SHUT_WR)
                return
            wire.extend(data)
            sink.sendall(data)

    def serve():
        listener.settimeout(0.1)
        while not stop.is_set():
            try:
                client, _ = listener.accept()
            except socket.timeout:
                continue
            upstream = socket.create_connection(("127.0.0.1", target_port))
            threads = [threading.Thread(target=pump, args=(client, upstream)),
                       threading.Thread(target=pump, args=(upstream, client))]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            client.close()
            upstream.close()

    server = threading.Thread(target=serve)
    server.start()
    try:
        yield listener.getsockname()[1], wire
    finally:
        stop.set()
        server.join()
        listener.close()


class OnTheWire(TestWithPki):
    def test_a_capture_of_an_https_run_holds_no_password(self):
        with Lighttpd(self.pki, ACCOUNTS) as server, recording_relay(server.port) as (port, wire):
            run = run_update(self.settings(), args=[f"https://localhost:{port}"],
                             env=clean_environment(SSL_CERT_FILE=self.pki.ca))
            self.assertEqual(run.code, 0, run.stdout)
        self.assertGreater(len(wire), 1000)
        request = update_request(USER, PASSWORD, b"0.0.0.0")
        for secret in (b"password=", PASSWORD, request[request.index(b"password=") + 9:][:8],
                       PASSWORD[:6], b"cgi_updateip"):
            self.assertNotIn(secret, bytes(wire))

    def test_without_https_the_request_and_the_log_are_as_before(self):
        with UpdateServer(accounts=ACCOUNTS) as server:
            run = run_update(self.settings(b"cafile: " + self.pki.ca.encode()),
                             args=[server.address], env=clean_environment())
            self.assertEqual(status_lines_after_contacting(run.stdout),
                             returned_lines("Updated successfully"))
            self.assertEqual(run.code, 0)
            self.assertEqual(server.requests()[0][:len(b"GET ")], b"GET ")
            self.assertTrue(server.requests()[0].endswith(b" HTTP/1.0\r\n\r\n"))
            self.assertNotIn(b"Host:", server.requests()[0])


class HostileTls(TestWithPki):
    def cases(self):
        return hostile_cases(self.pki, connect_s=TIMEOUT_S)

    def run_case(self, name, make_server, pattern, tls_logged, max_s):
        with make_server() as server:
            port = server.address.rpartition(":")[2]
            run = run_update(self.settings(b"cafile: " + self.pki.ca.encode(), TIMEOUT_LINE),
                             args=[f"https://localhost:{port}"], env=clean_environment())
            # A TLS server records what it decrypted; a scripted one, the raw bytes.
            requests = [request for request in server.requests()
                        if b"GET" in request or b"password" in request]
            if tls_logged:
                # The server notes the failed handshake once the client has gone.
                wait_for(lambda: "TLS handshake failed" in server.log(), SLACK_S,
                         "the server's note of the failed handshake")
            return name, run, len(requests), server.log(), pattern, tls_logged, max_s

    def test_each_hostile_server_gets_its_line_in_time_and_no_request(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda c: self.run_case(*c), self.cases()))
        for name, run, requests, log, pattern, tls_logged, max_s in results:
            with self.subTest(name):
                lines = status_lines_after_contacting(run.stdout)
                self.assertEqual(len(lines), 2, run.stdout)
                self.assertRegex(lines[0], "^" + re.escape(STATUS + "Connection failed (")
                                 + pattern + re.escape(").") + "$")
                self.assertEqual(lines[1], STATUS + "Done.")
                self.assertEqual(run.code, 1)
                self.assertLess(run.seconds, max_s)
                # Not one request line reached the server, so no password did either.
                self.assertEqual(requests, 0, log)
                if tls_logged:
                    self.assertIn("TLS handshake failed", log, name)

    def test_a_server_that_closes_mid_reply_ends_the_reply_there(self):
        cut = {"pieces": [{"text": REPLY_HEADER + "<TITLE>10"}]}
        with tls_server(self.pki, self.pki.good, case=cut) as server:
            port = server.address.rpartition(":")[2]
            run = run_update(self.settings(), args=[f"https://localhost:{port}"],
                             env=clean_environment(SSL_CERT_FILE=self.pki.ca))
        lines = status_lines_after_contacting(run.stdout)
        self.assertRegex(lines[0], SECURE_LINE)
        self.assertEqual(lines[1:], returned_lines(
            "Unknown return code, check for client updates ()"))
        self.assertEqual(run.code, 1)
        self.assertLess(run.seconds, SLACK_S)

    def test_a_server_that_never_answers_the_request_ends_in_time(self):
        with tls_server(self.pki, self.pki.good, case={"then": "hold"}) as server:
            port = server.address.rpartition(":")[2]
            run = run_update(self.settings(TIMEOUT_LINE), args=[f"https://localhost:{port}"],
                             env=clean_environment(SSL_CERT_FILE=self.pki.ca))
        lines = status_lines_after_contacting(run.stdout)
        self.assertRegex(lines[0], SECURE_LINE)
        self.assertEqual(lines[1:], http_error_lines(0))
        self.assertLess(run.seconds, FIRST_DATA_S + SLACK_S)


class OpenSslOnlyForHttps(TestWithPki):
    """OpenSSL is loaded by the first https:// connection, not at start."""

    def test_only_an_https_run_loads_openssl(self):
        # The dynamic loader's own account of every library it maps, at
        # start and on each dlopen, for the whole run.
        traced = clean_environment(SSL_CERT_FILE=self.pki.ca, LD_DEBUG="libs")
        with UpdateServer(accounts=ACCOUNTS) as plain, tls_server(self.pki, self.pki.good) as secure:
            runs = {
                "plain": run_update(self.settings(), args=[plain.address], env=traced),
                "https": run_update(self.settings(),
                                    args=[f"https://localhost:{secure.port}"], env=traced),
            }
        for name, run in runs.items():
            with self.subTest(name):
                self.assertEqual(run.code, 0, run.stdout)
                self.assertIn("libc.so.6", run.stderr)
        for library in ("libssl.so", "libcrypto.so"):
            self.assertNotIn(library, runs["plain"].stderr)
            self.assertIn(library, runs["https"].stderr)

    def test_without_openssl_https_fails_and_plain_http_runs(self):
        hide = without_library("libssl.so.3")
        with tls_server(self.pki, self.pki.good) as secure:
            run = run_update(self.settings(), args=[f"https://localhost:{secure.port}"],
                             prefix=hide, env=clean_environment(SSL_CERT_FILE=self.pki.ca))
            self.assertEqual(status_lines_after_contacting(run.stdout), failure_lines(
                "secure connections need OpenSSL: libssl.so.3 is not installed"))
            self.assertEqual(run.code, 1)
            self.assertEqual(secure.count(), 0)
        with UpdateServer(accounts=ACCOUNTS) as plain:
            run = run_update(self.settings(), args=[plain.address], prefix=hide,
                             env=clean_environment())
            self.assertEqual(status_lines_after_contacting(run.stdout),
                             returned_lines("Updated successfully"))
            self.assertEqual(run.code, 0)


class CheckPagesOverTls(TestWithPki):
    def test_an_https_page_counts_only_with_a_sound_certificate(self):
        page = {"pieces": [{"text": REPLY_HEADER + "Your address: 203.0.113.9\r\n"}]}
        with tls_server(self.pki, self.pki.good, case=page) as good, \
                tls_server(self.pki, self.pki.self_signed, case=page) as bad, \
                UpdateServer(accounts=ACCOUNTS) as service:
            good_url = f"https://localhost:{good.address.rpartition(':')[2]}/ip"
            bad_url = f"https://localhost:{bad.address.rpartition(':')[2]}/ip"
            run = run_update(self.settings(b"checkip: " + bad_url.encode() + b" "
                                           + good_url.encode(),
                                           b"cafile: " + self.pki.ca.encode()),
                             args=[service.address], env=clean_environment())
            self.assertIn(STATUS + f"Check page {bad_url} could not be reached (the server's "
                          "certificate is issued by an authority this system does not trust)",
                          run.stdout)
            self.assertIn(STATUS + f"Check page {good_url} shows 203.0.113.9", run.stdout)
            self.assertEqual(run.code, 0, run.stdout)
            self.assertIn(b"ipaddress=203.0.113.9", service.requests()[0])
            self.assertEqual(good.requests()[0],
                             f"GET /ip HTTP/1.0\r\nHost: localhost:{good.port}\r\n\r\n".encode())
            self.assertEqual(bad.count(), 0)


if __name__ == "__main__":
    run_tests()
