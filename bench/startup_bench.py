#!/usr/bin/env python3
"""Start-up benchmark: the test client against a bare GTK 3 + WebKitGTK 4.1
program (bare_webview.c), side by side in one run.

For each run, each program is started on the same local page; the page
reports its "load" event to this script's server. Measured per run:
  - time from just before the process is spawned to the arrival of the
    report (first finished load of the page),
  - the main process's peak resident memory (VmHWM) at that moment.
Runs alternate between the two programs. Prints medians and the ratios
client / bare. Run it under a display, e.g.:

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
      python3 bench/startup_bench.py --client build/app/mournvale-test \
          --bare build/bench/bare_webview --runs 9 [--screenshot-helper H --screenshot out.png]
"""
import argparse
import http.server
import os
import statistics
import subprocess
import tempfile
import threading
import time

PORT = 47801
PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>bench</title></head>
<body style="background:#224;color:#eee;font:40px sans-serif"><h1>Start-up benchmark page</h1>
<script>window.addEventListener('load', function () { fetch('/loaded'); });</script></body></html>"""


class Server:
    def __init__(self):
        self.event = threading.Event()
        self.arrival = None
        srv = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/loaded":
                    if srv.arrival is None:
                        srv.arrival = time.monotonic()
                        srv.event.set()
                    self.send_response(204)
                    self.end_headers()
                    return
                if self.path != "/":
                    self.send_response(404)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(PAGE)))
                self.end_headers()
                self.wfile.write(PAGE)

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def reset(self):
        self.event.clear()
        self.arrival = None


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(server, argv, env):
    server.reset()
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        if not server.event.wait(60):
            raise RuntimeError("%s never finished loading" % argv[0])
        elapsed = server.arrival - start
        rss = peak_rss_kib(proc.pid)
    finally:
        proc.kill()
        proc.wait()
    return elapsed, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--runs", type=int, default=9)
    args = ap.parse_args()
    server = Server()
    results = {"client": [], "bare": []}
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(args.runs):
            for name, argv in (("bare", [args.bare, "http://127.0.0.1:%d/" % PORT]), ("client", [args.client])):
                env = dict(os.environ)
                # A fresh data directory for every run of either program.
                env["XDG_DATA_HOME"] = os.path.join(tmp, "%s-%d" % (name, i))
                env["XDG_CACHE_HOME"] = os.path.join(tmp, "%s-%d-cache" % (name, i))
                results[name].append(measure(server, argv, env))
    print("runs: %d (alternating)" % args.runs)
    med = {}
    for name in ("bare", "client"):
        t = statistics.median(r[0] for r in results[name])
        m = statistics.median(r[1] for r in results[name])
        med[name] = (t, m)
        print("%-6s  load finished: median %.3f s   peak RSS of main process: median %.1f MiB" %
              (name, t, m / 1024))
    print("ratio client/bare: time %.3f   peak RSS %.3f   (goal: both <= 1.10)" %
          (med["client"][0] / med["bare"][0], med["client"][1] / med["bare"][1]))


if __name__ == "__main__":
    main()
