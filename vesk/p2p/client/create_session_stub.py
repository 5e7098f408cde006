#!/usr/bin/env python3
"""A relay host stand-in for tests and demos: answers GET /create_session on
127.0.0.1 (plain HTTP, or HTTPS with --cert and --key) with the body given, after failing the first requests with 500 when
asked to, and appends "path|token header|stream type header" per request to a
log file."""
import argparse
import http.server
import ssl

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--fail-first", type=int, default=0)
parser.add_argument("--body", default="")
parser.add_argument("--cert", help="serve HTTPS with this certificate")
parser.add_argument("--key")
args = parser.parse_args()
count = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *unused):
        pass

    def do_GET(self):
        with open(args.log, "a") as f:
            f.write("%s|%s|%s\n" % (
                self.path,
                self.headers.get("X-Vesk-Orvane-Relay-Auth", "-"),
                self.headers.get("X-Stream-Type", "-")))
        count[0] += 1
        if count[0] <= args.fail_first or not self.path.startswith("/create_session"):
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = args.body.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.HTTPServer(("127.0.0.1", args.port), Handler)
if args.cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
