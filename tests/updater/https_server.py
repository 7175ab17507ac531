#!/usr/bin/env python3
"""A small HTTPS server for the updater tests.

Answers from a routes file that the test rewrites between requests:
  {"/path?query": {"status": 200, "headers": [["Name", "value"]], "body": "text",
                    "body_file": "/abs/path", "content_length": "+1024" | null}}
"content_length" absent: the real length is sent; null: no Content-Length at
all; any text: sent as it is. "pause_after": n sends the headers and the first
n body bytes, then holds the connection open for "pause_seconds" (default 30)
without sending anything, then closes it. "trickle": [bytes, seconds] sends
the body at the pace of that many bytes in that many seconds, a byte at a
time, so that however long the whole body takes, the host is never silent
for more than a small part of those seconds: a test of a stall limit longer
than the pause between two pieces must not depend on how promptly a loaded
machine runs this server's thread or the client. "endless": true sends the
body, then bytes without end until the client closes the connection. Paths
under /chain/<n> answer with a redirect to
/chain/<n-1> until n is 0, which is then looked up in the routes.
A route whose headers hold a Date sends that one in place of the server's
own clock; "no_date": true sends none. Every request line and its headers are
appended to requests.log as JSON; a POST adds "method": "POST" and its body
as text, and is answered from the same routes.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self, **extra):
        with open(os.path.join(self.server.root, "requests.log"), "a") as log:
            log.write(json.dumps(dict({"path": self.path, "headers": [[k, v] for k, v in self.headers.items()]},
                                      **extra)) + "\n")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.log_request_line(method="POST", body=body.decode("utf-8", "replace"))
        self.respond()

    def do_GET(self):
        self.log_request_line()
        self.respond()

    def respond(self):
        root = self.server.root
        self.close_connection = True
        if self.path.startswith("/chain/"):
            n = int(self.path[len("/chain/"):])
            if n > 0:
                self.send_response(302)
                self.send_header("Location", "/chain/%d" % (n - 1))
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
                return
        with open(os.path.join(root, "routes.json")) as f:
            routes = json.load(f)
        route = routes.get(self.path, {"status": 404, "body": "not found"})
        status = route.get("status", 200)
        if "body_file" in route:
            size = os.path.getsize(route["body_file"])
            body = None
        else:
            body = route.get("body", "").encode()
            size = len(body)
        headers = route.get("headers", [])
        if route.get("no_date") or any(name.lower() == "date" for name, _ in headers):
            self.log_request(status)
            self.send_response_only(status)
        else:
            self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if "content_length" not in route:
            if status != 204:
                self.send_header("Content-Length", str(size))
        elif route["content_length"] is not None:
            self.send_header("Content-Length", route["content_length"])
        self.send_header("Connection", "close")
        self.end_headers()
        if status == 204:
            return
        if body is not None and "pause_after" in route:
            self.wfile.write(body[:route["pause_after"]])
            self.wfile.flush()
            time.sleep(route.get("pause_seconds", 30))
        elif body is not None and "trickle" in route:
            piece, pause = route["trickle"]
            for start in range(len(body)):
                self.wfile.write(body[start:start + 1])
                self.wfile.flush()
                time.sleep(pause / piece)
        elif body is not None and route.get("endless"):
            self.wfile.write(body)
            block = b"\x00" * 65536
            try:
                while True:
                    self.wfile.write(block)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                return
        elif body is not None:
            self.wfile.write(body)
        else:
            with open(route["body_file"], "rb") as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    self.wfile.write(block)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    # Ends with the test process: the parent closes our standard input.
    import threading
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
