"""What the https:// tests share: certificates made at test time with the
openssl command, and real web servers (lighttpd with mod_openssl, Apache
with mod_ssl) serving the update CGI over TLS on loopback.
"""

import contextlib
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from kestrune_testing import SLACK_S, UpdateServer, stop_process, wait_for

_HERE = os.path.dirname(os.path.abspath(__file__))
UPDATE_CGI = os.path.join(_HERE, "update_cgi.py")
LIGHTTPD = "/usr/sbin/lighttpd"
APACHE = "/usr/sbin/apache2"
APACHE_MODULES = "/usr/lib/apache2/modules"
# The CGI may run as an unprivileged user, who cannot reach a Python under
# root's home.
CGI_PYTHON = "/usr/bin/python3"
SERVER_START_TIMEOUT_S = 30.0
CONNECT_S = 21.0
# Blanks, the query's own separators and UTF-8, each of which must arrive as written.
USER = "ann marie+&=%#?/ü".encode("utf-8")
PASSWORD = "p a+&=%#?/ßword".encode("utf-8")
ACCOUNTS = (USER + b":" + PASSWORD + b"\n").decode("utf-8")
REPLY_HEADER = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
DATE = r"\d{4}-\d\d-\d\d \d\d:\d\d UTC"


def openssl(*args, fake_time=None):
    command = ["openssl", *args]
    if fake_time is not None:
        command = ["faketime", fake_time, *command]
    subprocess.run(command, check=True, capture_output=True)


class Pki:
    """A test CA and the server certificates the tests need, in `directory`:
    good (localhost and 127.0.0.1), expired, not yet valid, wrong name, and a
    self-signed one no store trusts."""

    def __init__(self, directory):
        self.dir = directory
        self.ca = self.path("ca.pem")
        self.ca_key = self.path("ca.key")
        # Valid from well before the expired certificate to well after the
        # one that is not valid yet.
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.ca_key,
                "-out", self.ca, "-days", "7300", "-subj", "/CN=Kestrune Test CA",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", fake_time="2015-01-01 00:00:00")
        self.good = self.issue("good", "localhost", "DNS:localhost,IP:127.0.0.1")
        self.expired = self.issue("expired", "localhost", "DNS:localhost,IP:127.0.0.1",
                                  fake_time="2020-01-01 00:00:00", days=30)
        three_years_on = time.strftime("%Y-%m-%d %H:%M:%S",
                                       time.gmtime(time.time() + 3 * 365 * 86400))
        self.not_yet_valid = self.issue("future", "localhost", "DNS:localhost,IP:127.0.0.1",
                                        fake_time=three_years_on, days=30)
        self.wrong_name = self.issue("wrongname", "update.other.test",
                                     "DNS:update.other.test,DNS:*.other.test")
        self.self_signed = self.make_self_signed()

    def path(self, name):
        return os.path.join(self.dir, name)

    def issue(self, name, common_name, alternative_names, fake_time=None, days=365):
        """(certificate, key) signed by the CA."""
        key, request, certificate = (self.path(name + ext) for ext in (".key", ".csr", ".pem"))
        extensions = self.path(name + ".ext")
        with open(extensions, "w", encoding="ascii") as out:
            out.write(f"subjectAltName={alternative_names}\n"
                      "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
                "-subj", f"/CN={common_name}")
        openssl("x509", "-req", "-in", request, "-CA", self.ca, "-CAkey", self.ca_key,
                "-CAcreateserial", "-out", certificate, "-days", str(days),
                "-extfile", extensions, fake_time=fake_time)
        return certificate, key

    def make_self_signed(self):
        key, certificate = self.path("self.key"), self.path("self.pem")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                certificate, "-days", "365", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")
        return certificate, key


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_listening(port, process, log_path):
    def listening():
        if process.poll() is not None:
            with open(log_path, encoding="utf-8", errors="replace") as log:
                raise RuntimeError(f"web server exited with {process.returncode}: {log.read()}")
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", port)) == 0
    wait_for(listening, SERVER_START_TIMEOUT_S, "the web server to listen")


class WebServer:
    """A real web server serving the update CGI over TLS on 127.0.0.1, until
    stop(). The CGI records the decoded fields of each request it answers."""

    def __init__(self, pki, accounts, certificate=None):
        self.pki = pki
        self.certificate, self.key = certificate or pki.good
        self._temp = tempfile.TemporaryDirectory(prefix=f"kestrune-{self.NAME}-")
        self.dir = self._temp.name
        # Some servers run their CGI as an unprivileged user when started as root.
        os.chmod(self.dir, 0o755)
        for name in (self.certificate, self.key, pki.ca):
            os.chmod(name, 0o644)
        os.chmod(pki.dir, 0o755)
        self.record_dir = os.path.join(self.dir, "record")
        os.mkdir(self.record_dir)
        os.chmod(self.record_dir, 0o777)
        self.accounts = os.path.join(self.dir, "accounts")
        with open(self.accounts, "w", encoding="utf-8") as out:
            out.write(accounts)
        os.chmod(self.accounts, 0o644)
        cgi_dir = os.path.join(self.dir, "cgi-bin")
        os.mkdir(cgi_dir)
        self.cgi = os.path.join(cgi_dir, "cgi_updateip.exe")
        with open(self.cgi, "w", encoding="utf-8") as out:
            out.write(f"#!{CGI_PYTHON}\nimport runpy\n"
                      f"runpy.run_path({UPDATE_CGI!r}, run_name='__main__')\n")
        os.chmod(cgi_dir, 0o755)
        os.chmod(self.cgi, 0o755)
        os.chmod(os.path.dirname(UPDATE_CGI), 0o755)
        self.port = free_port()
        self.log_path = os.path.join(self.dir, "server.log")
        command = self.configure()
        with open(self.log_path, "wb") as log:
            # A session of its own: Apache ends its children by signalling its
            # whole process group, which would otherwise be the test's.
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=log, start_new_session=True)
        try:
            wait_listening(self.port, self.process, self.log_path)
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        stop_process(self.process)
        self._temp.cleanup()

    def fields(self):
        """The decoded query fields of every request the CGI answered."""
        answered = []
        for path in sorted(glob.glob(os.path.join(self.record_dir, "fields-*.json"))):
            with open(path, encoding="utf-8") as record:
                answered.append(json.load(record))
        return answered

    def access_log(self):
        with open(self.access_log_path, encoding="utf-8", errors="replace") as log:
            return log.read()


class Lighttpd(WebServer):
    NAME = "lighttpd"

    def configure(self):
        self.access_log_path = os.path.join(self.dir, "access.log")
        config = os.path.join(self.dir, "lighttpd.conf")
        with open(config, "w", encoding="utf-8") as out:
            out.write(f"""
server.modules = ("mod_openssl", "mod_cgi", "mod_setenv", "mod_accesslog")
server.document-root = "{self.dir}"
server.bind = "127.0.0.1"
server.port = {self.port}
server.errorlog = "{self.log_path}"
accesslog.filename = "{self.access_log_path}"
ssl.engine = "enable"
ssl.pemfile = "{self.certificate}"
ssl.privkey = "{self.key}"
cgi.assign = (".exe" => "")
setenv.add-environment = ("UPDATE_CGI_ACCOUNTS" => "{self.accounts}",
                          "UPDATE_CGI_RECORD" => "{self.record_dir}")
""")
        if os.getuid() == 0:
            with open(config, "a", encoding="utf-8") as out:
                out.write('server.username = "nobody"\nserver.groupname = "nogroup"\n')
            # It opens its logs after giving up root.
            for log in (self.access_log_path, self.log_path):
                open(log, "a").close()
                shutil.chown(log, "nobody", "nogroup")
        return [LIGHTTPD, "-D", "-f", config]


class Apache(WebServer):
    NAME = "apache"

    def configure(self):
        self.access_log_path = os.path.join(self.dir, "access.log")
        config = os.path.join(self.dir, "apache2.conf")
        modules = ["mpm_prefork", "authz_core", "alias", "cgi", "env", "ssl", "socache_shmcb"]
        loads = "".join(f"LoadModule {name}_module {APACHE_MODULES}/mod_{name}.so\n"
                        for name in modules)
        user = "User nobody\nGroup nogroup\n" if os.getuid() == 0 else ""
        with open(config, "w", encoding="utf-8") as out:
            out.write(f"""{loads}{user}
ServerName localhost
ServerRoot "{self.dir}"
DefaultRuntimeDir "{self.dir}"
PidFile "{self.dir}/apache.pid"
ErrorLog "{self.log_path}"
LogFormat "%h \\"%r\\" %>s" plain
CustomLog "{self.access_log_path}" plain
Listen 127.0.0.1:{self.port}
StartServers 1
SSLEngine on
SSLCertificateFile "{self.certificate}"
SSLCertificateKeyFile "{self.key}"
SetEnv UPDATE_CGI_ACCOUNTS "{self.accounts}"
SetEnv UPDATE_CGI_RECORD "{self.record_dir}"
ScriptAlias /cgi-bin/ "{self.dir}/cgi-bin/"
<Directory "{self.dir}/cgi-bin">
  Require all granted
</Directory>
""")
        return [APACHE, "-f", config, "-DFOREGROUND"]


@contextlib.contextmanager
def pki_in_temp():
    with tempfile.TemporaryDirectory(prefix="kestrune-pki-") as directory:
        yield Pki(directory)


def tls_server(pki, certificate, old_only=False, case=None):
    """The scriptable server speaking TLS with `certificate` (its PEM and key):
    the update service, or `case` once the handshake is done."""
    options = ["--tls-cert", certificate[0], "--tls-key", certificate[1]]
    if old_only:
        options.append("--tls-old-only")
    if case is not None:
        return UpdateServer(case=case, tls=options)
    return UpdateServer(accounts=ACCOUNTS, tls=options)


def plain_server(case):
    return UpdateServer(case=case)


def hostile_cases(pki, connect_s=CONNECT_S):
    """The hostile TLS table: (name, a function that starts the server, the
    failure line as a pattern, whether the TLS server notes a failed
    handshake, the longest the run may take). `connect_s` is the client's
    connect bound, which the settings' timeout may shorten."""
    # A ServerHello's record header and the first bytes of its body, and no more.
    half_hello = {"hex": "160303004a020000460303"}
    return [
        ("expired", lambda: tls_server(pki, pki.expired),
         "the server's certificate expired on " + DATE, True, SLACK_S),
        ("not yet valid", lambda: tls_server(pki, pki.not_yet_valid),
         "the server's certificate is not valid before " + DATE, True, SLACK_S),
        ("wrong name", lambda: tls_server(pki, pki.wrong_name),
         re.escape("the server's certificate is made for update.other.test, *.other.test "
                   "and not for localhost"), True, SLACK_S),
        ("untrusted self-signed", lambda: tls_server(pki, pki.self_signed),
         "the server's certificate is issued by an authority this system does not trust",
         True, SLACK_S),
        ("TLS 1.0 only", lambda: tls_server(pki, pki.good, old_only=True),
         "the server offers only old protocol versions, and TLS 1.2 or newer is needed",
         True, SLACK_S),
        ("stalls mid-handshake", lambda: plain_server({"read": False, "pieces": [half_hello],
                                                       "then": "hold"}),
         "the server did not complete the handshake in time", False, connect_s + SLACK_S),
        ("trickles the handshake", lambda: plain_server({
            "read": False, "pieces": [half_hello], "trickle": {"hex": "00", "interval_ms": 500,
                                                "duration_ms": 60000}, "then": "hold"}),
         "the server did not complete the handshake in time", False, connect_s + SLACK_S),
        ("answers garbage", lambda: plain_server({
            "read": False, "pieces": [{"text": REPLY_HEADER + "<TITLE>1015</TITLE>\r\n"}]}),
         "the server did not answer with a TLS handshake", False, SLACK_S),
        ("closes at once", lambda: plain_server({"read": False, "pieces": []}),
         "the server broke off the handshake", False, SLACK_S),
        ("resets at once", lambda: plain_server({"read": False, "then": "reset"}),
         "the server broke off the handshake", False, SLACK_S),
    ]
