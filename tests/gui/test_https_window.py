"""The window program updates over https:// through real web servers
(lighttpd with mod_openssl, Apache with mod_ssl) that serve the update CGI
with certificates made at test time; the test CA is trusted through
OpenSSL's SSL_CERT_FILE.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trayhosts  # noqa: E402
import xsession  # noqa: E402
from kestrune_testing import run_tests, wait_for  # noqa: E402
from tls_testing import Apache, Lighttpd, pki_in_temp  # noqa: E402

TIMEOUT_S = trayhosts.TIMEOUT_S


class WindowOverHttps(unittest.TestCase):
    def setUp(self):
        self.session = xsession.XSession().start(tray=False)
        self.addCleanup(self.session.stop)
        pki_context = pki_in_temp()
        self.pki = pki_context.__enter__()
        self.addCleanup(pki_context.__exit__, None, None, None)

    def test_the_window_updates_through_each_web_server(self):
        env = dict(self.session.env, SSL_CERT_FILE=self.pki.ca)
        for server_type in (Lighttpd, Apache):
            with self.subTest(server_type.NAME), server_type(self.pki, trayhosts.ACCOUNTS) as server:
                program = trayhosts.Program(f"https://localhost:{server.port}", env)
                try:
                    # The window runs an update as it starts.
                    answered = wait_for(server.fields, TIMEOUT_S, "the window's update")[0]
                finally:
                    program.stop()
                self.assertEqual(answered["https"], "on")
                self.assertEqual(answered["host"], f"localhost:{server.port}")
                self.assertEqual(answered["fields"]["username"], "alice")
                self.assertEqual(answered["fields"]["password"], "secret")


if __name__ == "__main__":
    run_tests()
