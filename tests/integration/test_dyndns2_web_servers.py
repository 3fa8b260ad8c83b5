"""kestrune-update against real web servers that guard a dyndns2 CGI with
basic authentication: Apache with mod_auth_basic and lighttpd with
mod_auth. The servers check the password themselves, so an accepted update
proves that user names and passwords with blanks, ": + & = % # ? /" and
UTF-8 arrive decoded byte for byte; the CGI records the user name the
server saw, the query and the user agent. Both serve HTTPS with the test
CA's certificate (trusted through cafile), reached by a server written
without a scheme; lighttpd also serves plain http://, where each run says
that the password travels in clear.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from kestrune_testing import (  # noqa: E402
    STATUS, check_environment, run_tests, run_update, running_at, settings_text, wait_for)
from tls_testing import pki_in_temp  # noqa: E402

SECURE_LINE = re.compile("^" + re.escape(STATUS) + r"Secure connection: TLSv1\.[23], CN=localhost$",
                         re.M)

APACHE = "/usr/sbin/apache2"
APACHE_MODULES = "/usr/lib/apache2/modules"
LIGHTTPD = "/usr/sbin/lighttpd"
START_TIMEOUT_S = 20.0
HOSTS = ["home.example.org", "nas.example.org"]

# (name, user name, password), each as bytes as the settings file holds them.
ACCOUNTS = [
    ("Blanks", b"alice smith", b"pass word with  blanks "),
    ("Punctuation", b"bob", b": + & = % # ? /"),
    ("Utf8", "j\u00f6rg".encode("utf-8"), "p\u00e4ssw\u00f6rd \u2713".encode("utf-8")),
]

CGI = """#!/usr/bin/env python3
import json, os, sys, urllib.parse
environ = os.environb
query = environ.get(b"QUERY_STRING", b"").decode("latin-1")
fields = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
record = {{"user": environ.get(b"REMOTE_USER", b"").hex(), "query": query,
          "agent": environ.get(b"HTTP_USER_AGENT", b"").decode("latin-1")}}
with open({record!r}, "a", encoding="ascii") as out:
    out.write(json.dumps(record) + "\\n")
names = fields.get("hostname", "").split(",")
sys.stdout.write("Content-Type: text/plain\\r\\n\\r\\n")
sys.stdout.write("".join("good " + fields.get("myip", "") + "\\n" for _ in names))
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def htpasswd_line(user, password):
    # {SHA}: read by both servers, and made here without a tool.
    return user + b":{SHA}" + base64.b64encode(hashlib.sha1(password).digest()) + b"\n"


class WebServer:
    """A web server in a directory of its own, serving the CGI at
    /nic/update behind basic authentication, until stop()."""

    def __init__(self, pki=None):
        self.dir = tempfile.mkdtemp(prefix=f"kestrune-{self.NAME}-")
        # Servers started as root serve as nobody, which must reach the files.
        os.chmod(self.dir, 0o755)
        # With a test CA: HTTPS with its certificate for localhost, copied
        # where the server, whoever it runs as, can read it.
        self.tls = None
        if pki is not None:
            self.tls = []
            for path in pki.good:
                copy = os.path.join(self.dir, os.path.basename(path))
                shutil.copy(path, copy)
                os.chmod(copy, 0o644)
                self.tls.append(copy)
        self.record = os.path.join(self.dir, "records", "requests.jsonl")
        os.makedirs(os.path.dirname(self.record), mode=0o777)
        os.chmod(os.path.dirname(self.record), 0o777)
        self.cgi = os.path.join(self.dir, "htdocs", "nic", "update")
        os.makedirs(os.path.dirname(self.cgi))
        with open(self.cgi, "w", encoding="ascii") as out:
            out.write(CGI.format(record=self.record))
        os.chmod(self.cgi, 0o755)
        self.htpasswd = os.path.join(self.dir, "htpasswd")
        with open(self.htpasswd, "wb") as out:
            for _, user, password in ACCOUNTS:
                out.write(htpasswd_line(user, password))
        os.chmod(self.htpasswd, 0o644)
        self.port = free_port()
        self.log = os.path.join(self.dir, "server.log")
        with open(self.log, "wb") as log:
            # A session of its own: Apache ends by signalling its whole
            # process group, which would otherwise be this test's.
            self.process = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log, start_new_session=True)
        try:
            wait_for(lambda: accepts(self.port) or self.process.poll() is not None,
                     START_TIMEOUT_S, f"{self.NAME} to listen")
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.NAME} ended at once:\n{self.output()}")
        except BaseException:
            self.stop()
            raise

    def output(self):
        text = ""
        for name in os.listdir(self.dir):
            if name.endswith(".log"):
                with open(os.path.join(self.dir, name), "rb") as log:
                    text += f"--- {name}\n" + log.read().decode("utf-8", "replace")
        return text

    def records(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="ascii") as records:
            return [json.loads(line) for line in records]

    def write_config(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        return path

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Apache(WebServer):
    NAME = "apache"
    PROGRAM = APACHE

    def command(self):
        modules = ["mpm_prefork", "authz_core", "authz_user", "authn_core", "authn_file",
                   "auth_basic", "cgi", "alias"] + (["ssl", "socache_shmcb"] if self.tls else [])
        loads = "".join(f"LoadModule {m}_module {APACHE_MODULES}/mod_{m}.so\n" for m in modules)
        user = "User nobody\nGroup nogroup\n" if os.geteuid() == 0 else ""
        tls = (f'SSLEngine on\nSSLCertificateFile "{self.tls[0]}"\n'
               f'SSLCertificateKeyFile "{self.tls[1]}"\n') if self.tls else ""
        config = self.write_config("httpd.conf", f"""{loads}{user}{tls}ServerRoot "{self.dir}"
ServerName 127.0.0.1
DefaultRuntimeDir "{self.dir}"
Listen 127.0.0.1:{self.port}
PidFile "{self.dir}/httpd.pid"
ErrorLog "{self.dir}/error.log"
DocumentRoot "{self.dir}/htdocs"
ScriptAlias /nic/update "{self.cgi}"
<Location /nic/update>
  AuthType Basic
  AuthName "dyndns2"
  AuthBasicProvider file
  AuthUserFile "{self.htpasswd}"
  Require valid-user
</Location>
""")
        return [APACHE, "-f", config, "-DFOREGROUND"]


class Lighttpd(WebServer):
    NAME = "lighttpd"
    PROGRAM = LIGHTTPD

    def command(self):
        user = 'server.username = "nobody"\nserver.groupname = "nogroup"\n' \
            if os.geteuid() == 0 else ""
        if self.tls:
            user += ('ssl.engine = "enable"\n'
                     f'ssl.pemfile = "{self.tls[0]}"\nssl.privkey = "{self.tls[1]}"\n')
        config = self.write_config("lighttpd.conf", f"""{user}server.document-root = "{self.dir}/htdocs"
server.bind = "127.0.0.1"
server.port = {self.port}
server.modules = ("mod_auth", "mod_authn_file", "mod_cgi"{', "mod_openssl"' if self.tls else ""})
auth.backend = "htpasswd"
auth.backend.htpasswd.userfile = "{self.htpasswd}"
auth.require = ("/nic/" => ("method" => "basic", "realm" => "dyndns2",
                            "require" => "valid-user"))
cgi.assign = ("/update" => "")
""")
        return [LIGHTTPD, "-D", "-f", config]


def dyndns2_settings(user, password, cafile=None):
    return (settings_text(user=user, password=password) + b"protocol: dyndns2\nhostname: "
            + ",".join(HOSTS).encode("ascii") + b"\n"
            + (b"cafile: " + cafile.encode() + b"\n" if cafile else b""))


class Dyndns2BehindWebServers(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        check_environment()
        cls._pki_context = pki_in_temp()
        cls.pki = cls._pki_context.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls._pki_context.__exit__(None, None, None)

    def check_server(self, server_type, secure=True):
        if not os.path.exists(server_type.PROGRAM):
            self.skipTest(f"{server_type.PROGRAM} is not installed")
        server = server_type(self.pki if secure else None)
        self.addCleanup(server.stop)
        # Without a scheme the server is reached over HTTPS.
        url = f"localhost:{server.port}" if secure else f"http://127.0.0.1:{server.port}"
        cafile = self.pki.ca if secure else None
        for name, user, password in ACCOUNTS:
            with self.subTest(name):
                done = run_update(dyndns2_settings(user, password, cafile), args=[url])
                if secure:
                    self.assertRegex(done.stdout, SECURE_LINE, done.stdout + server.output())
                    self.assertNotIn("travels in clear", done.stdout)
                else:
                    self.assertIn("The password travels in clear", done.stdout)
                address = running_at(done.stdout)[1]
                for host in HOSTS:
                    self.assertIn(f"{STATUS}{host}: updated to {address}\n", done.stdout,
                                  done.stdout + server.output())
                self.assertEqual(done.code, 0)
                record = server.records()[-1]
                self.assertEqual(bytes.fromhex(record["user"]), user)
                self.assertEqual(record["query"], f"hostname={','.join(HOSTS)}&myip={address}")
                self.assertTrue(record["agent"].startswith("Kestrune/"), record["agent"])
        with self.subTest("WrongPassword"):
            seen = len(server.records())
            done = run_update(dyndns2_settings(b"bob", b": + & = % # ?", cafile), args=[url])
            self.assertIn(f"{STATUS}Server returned HTTP error code 401\n", done.stdout)
            self.assertIn(f"{STATUS}{HOSTS[0]}: wrong user name or password (HTTP error 401)",
                          done.stdout)
            self.assertEqual(done.code, 1)
            self.assertEqual(len(server.records()), seen, "the CGI ran without the password")

    def test_apache_mod_auth_basic(self):
        self.check_server(Apache)

    def test_lighttpd_mod_auth(self):
        self.check_server(Lighttpd)

    def test_lighttpd_mod_auth_over_plain_http(self):
        self.check_server(Lighttpd, secure=False)


if __name__ == "__main__":
    run_tests()
