#!/usr/bin/env python3
"""Loopback report server for the crash report tests.

Usage: crashreportserver.py SUMMARY ANSWER

Listens on 127.0.0.1 on a port the system picks and prints that port on the
first line of its output. Every POST is recorded as one JSON line in SUMMARY
(path, HTTP version, user agent, content type, length); its body is saved as
SUMMARY.<n>. ANSWER picks the body of the 200 answer: "id" gives
"crash-<n>", "empty" nothing, "full" 1024 bytes, "long" 4000 bytes.
"""
import http.server
import json
import sys

SUMMARY = sys.argv[1]
ANSWER = sys.argv[2]
COUNT = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        COUNT[0] += 1
        with open("%s.%d" % (SUMMARY, COUNT[0]), "wb") as f:
            f.write(body)
        record = {
            "path": self.path,
            "version": self.request_version,
            "agent": self.headers.get("User-Agent"),
            "content_type": self.headers.get("Content-Type"),
            "length": length,
        }
        with open(SUMMARY, "a") as f:
            f.write(json.dumps(record) + "\n")
        answer = {
            "id": ("crash-%d" % COUNT[0]).encode(),
            "empty": b"",
            "full": b"x" * 1024,
            "long": b"y" * 4000,
        }[ANSWER]
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
