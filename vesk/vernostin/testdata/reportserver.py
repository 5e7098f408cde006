#!/usr/bin/env python3
"""Loopback report server for the log upload tests.

Listens on 127.0.0.1 on a port the system picks and prints that port on the
first line of its output. Every POST to /cr/report is parsed as
multipart/form-data with the standard library's e-mail parser; one JSON line
per request, describing the parts in order, is appended to the summary file
given as the first argument. The answer is 200 with the body "report-<n>",
unless the "email" field reads "status:<code>", which is answered with that
status and an empty body.
"""
import email.parser
import email.policy
import http.server
import json
import sys

SUMMARY = sys.argv[1]
COUNT = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        ctype = self.headers.get("Content-Type", "")
        head = ("Content-Type: %s\r\nMIME-Version: 1.0\r\n\r\n" % ctype).encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        parts = []
        status = 200
        if message.is_multipart():
            for part in message.iter_parts():
                payload = part.get_payload(decode=True) or b""
                name = part.get_param("name", header="content-disposition")
                entry = {
                    "name": name,
                    "filename": part.get_filename(),
                    "type": part.get("Content-Type"),
                    "size": len(payload),
                }
                if part.get_filename() is None:
                    entry["value"] = payload.decode("utf-8", "replace")
                    if name == "email" and entry["value"].startswith("status:"):
                        status = int(entry["value"][7:])
                else:
                    entry["head"] = payload[:4].decode("latin-1")
                parts.append(entry)
        COUNT[0] += 1
        record = {
            "path": self.path,
            "agent": self.headers.get("User-Agent"),
            "content_type": ctype,
            "length": length,
            "multipart": message.is_multipart(),
            "parts": parts,
        }
        with open(SUMMARY, "a") as f:
            f.write(json.dumps(record) + "\n")
        if status == 200:
            self.answer(200, ("report-%d" % COUNT[0]).encode())
        else:
            self.answer(status, b"")


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
