#!/usr/bin/env python3
"""The update host's bytes for N starts with an unchanged manifest: the
client as it is (keeps the manifest, revalidates, takes 304s) against the
client as it was (asks for the whole manifest every time), both measured in
the same run against the same loopback HTTPS host.

    cmake --build build --target mv_bench_revalidation
    python3 bench/manifest_bytes.py --bench build/bench/mv_bench_revalidation --starts 1000

The host serves a manifest of the size tools/release writes for three
packages, with ETag, Last-Modified, Date and Cache-Control, and counts the
HTTP answers it writes (status line, headers, body). TLS adds the same
handshake to every request in both runs and is not counted.
"""
import argparse
import base64
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from test_ca import make_certificates  # noqa: E402

ETAG = '"0.1.7-3f2a"'
LAST_MODIFIED = "Mon, 14 Dec 2026 12:00:00 GMT"


def manifest():
    signature = base64.b64encode(os.urandom(330)).decode()
    base = "https://updates.mournvale.com/desktop/"
    return json.dumps({
        "version": "0.1.5",
        "notes": "Faster loading of the world map.\nFixed a crash when a controller was unplugged.\n" * 3,
        "pub_date": "2026-12-14T12:00:00Z",
        "platforms": {
            "linux-x86_64-rpm": {"signature": signature, "url": base + "mournvale-0.1.5-1.x86_64.rpm"},
            "linux-x86_64-deb": {"signature": signature, "url": base + "mournvale_0.1.5-1_amd64.deb"},
            "linux-x86_64": {"signature": signature, "url": base + "Mournvale-0.1.5.AppImage.tar.gz"},
        },
        "rollout": {"start": "2026-12-14T12:00:00Z", "percent": 10, "hours": 72},
    }, indent=2).encode()


def serve(cert, key, body):
    answered = {"bytes": 0, "200": 0, "304": 0}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            unchanged = self.headers.get("If-None-Match") == ETAG
            status, payload = (304, b"") if unchanged else (200, body)
            head = ["HTTP/1.1 %d %s" % (status, "Not Modified" if unchanged else "OK"),
                    "Date: " + self.date_time_string(), "ETag: " + ETAG, "Last-Modified: " + LAST_MODIFIED,
                    "Cache-Control: public, max-age=60", "Content-Type: application/json"]
            if not unchanged:
                head.append("Content-Length: %d" % len(payload))
            head.append("Connection: close")
            data = ("\r\n".join(head) + "\r\n\r\n").encode() + payload
            self.wfile.write(data)
            self.close_connection = True
            with lock:
                answered["bytes"] += len(data)
                answered[str(status)] += 1

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, answered


def run(bench, url, ca, starts, folder, today, pubkey):
    env = dict(os.environ, SSL_CERT_FILE=ca)
    command = [bench, "--endpoint", url, "--starts", str(starts), "--folder", folder, "--pubkey", pubkey]
    if today:
        command.append("--today")
    out = subprocess.run(command, env=env, capture_output=True, text=True, check=True)
    return out.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--starts", type=int, default=1000)
    parser.add_argument("--pubkey", default=open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                              "tests", "fixtures", "test-release.pubkey")).read().strip())
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="mv-bench-bytes-") as work:
        ca, cert, key = make_certificates(work)
        body = manifest()
        results = {}
        for label, today in (("before (no validators)", True), ("after (revalidation)", False)):
            server, answered = serve(cert, key, body)
            url = "https://127.0.0.1:%d/desktop/latest.json" % server.server_address[1]
            folder = os.path.join(work, label.split()[0])
            outcome = run(args.bench, url, ca, args.starts, folder, today, args.pubkey)
            server.shutdown()
            server.server_close()
            results[label] = answered
            print("%-24s %7d bytes of HTTP answers, %4d x 200, %4d x 304 (%s)" % (
                label, answered["bytes"], answered["200"], answered["304"], outcome.replace("\n", ", ")))
        before = results["before (no validators)"]["bytes"]
        after = results["after (revalidation)"]["bytes"]
        print("manifest body %d bytes; after / before = %.3f" % (len(body), after / before))


if __name__ == "__main__":
    main()
