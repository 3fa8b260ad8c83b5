#!/usr/bin/env python3
"""The update CGI for real web servers: the scriptable server's own service
rules (update_server.py beside this file) behind a CGI interface.

The accounts file and a directory to record each request's decoded fields in
come from UPDATE_CGI_ACCOUNTS and UPDATE_CGI_RECORD, which the test's web
server configuration passes on.
"""

import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import update_server  # noqa: E402


def main():
    query = os.environ.get("QUERY_STRING", "")
    service = {"accounts": update_server.load_accounts(os.environ["UPDATE_CGI_ACCOUNTS"]),
               "addresses": {}, "lock": threading.Lock()}
    fields = update_server.parse_query(query)
    code = update_server.result_code(fields, service["accounts"])
    record = os.environ.get("UPDATE_CGI_RECORD")
    if record:
        fields_text = {name: value.decode("latin-1") for name, value in fields.items()}
        update_server.write_atomically(
            os.path.join(record, f"fields-{time.monotonic_ns()}.json"),
            json.dumps({"host": os.environ.get("HTTP_HOST"), "https": os.environ.get("HTTPS"),
                        "fields": fields_text}).encode("utf-8"))
    body = (f"<HTML><HEAD>\r\n<TITLE>{code}</TITLE>\r\n</HEAD>"
            f"<BODY>{update_server.RESULT_WORDS[code]}</BODY></HTML>\r\n")
    sys.stdout.write("Content-Type: text/html\r\n\r\n" + body)


if __name__ == "__main__":
    main()
