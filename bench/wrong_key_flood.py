#!/usr/bin/env python3
"""Memory a flood of calls with a wrong invoke key leaves in the client.

The test client loads a page of the game's test origin that, once this
script has measured the client at rest, sends N calls to the `ipc` scheme at
once and reports when every one has settled. Two floods alternate, each in a
fresh client:
  - wrong key: calls that carry an invoke key, but not the client's;
  - peer: the same calls without the invoke-key header, which the host
    answers at once with an error response (status 500).
Measured: the resident memory of the client's whole process tree (the client
and the engine's web and network processes) at rest and once the flood has
settled, and the time the flood took. Prints medians of the growth and the
ratio wrong key / peer (a wrong-key call should cost no more than any
answered call). Run it under a display, e.g.:

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/wrong_key_flood.py --client build/app/mournvale-test --calls 10000 --runs 3
"""
import argparse
import http.server
import os
import signal
import statistics
import subprocess
import tempfile
import threading
import time

from bench_common import process_tree

PORT = 47801
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><p>flood</p><script>
const url = 'ipc://localhost/' + encodeURIComponent('plugin:app|version');
const headers = { 'Content-Type': 'application/json', 'Kestrel-Callback': '1', 'Kestrel-Error': '2' };
if (%(wrong)s) headers['Kestrel-Invoke-Key'] = 'not-the-key';
fetch('/go').then(async () => {
  const start = performance.now();
  const calls = [];
  for (let i = 0; i < %(calls)d; i++) calls.push(fetch(url, { method: 'POST', body: '{}', headers }).catch(() => {}));
  await Promise.all(calls);
  fetch('/done?ms=' + (performance.now() - start));
});
</script></body></html>"""


class Server:
    def __init__(self):
        self.page = b""
        self.waiting = threading.Event()  # the page asked to start
        self.go = threading.Event()  # the script lets it start
        self.done = threading.Event()
        self.ms = None
        srv = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/go":
                    srv.waiting.set()
                    srv.go.wait()
                elif self.path.startswith("/done"):
                    srv.ms = float(self.path.split("=", 1)[1])
                    srv.done.set()
                elif self.path != "/":
                    self.send_response(404)
                    self.end_headers()
                    return
                body = srv.page if self.path == "/" else b""
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def reset(self, page):
        self.page = page.encode()
        for e in (self.waiting, self.go, self.done):
            e.clear()
        self.ms = None


def rss_mib(pid):
    total = 0
    for p in process_tree(pid):
        try:
            with open("/proc/%d/status" % p) as f:
                total += next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        except (OSError, StopIteration):
            continue
    return total / 1024


def measure(server, client, calls, wrong):
    server.reset(PAGE % {"wrong": "true" if wrong else "false", "calls": calls})
    with tempfile.TemporaryDirectory() as data:
        proc = subprocess.Popen([client], env=dict(os.environ, XDG_DATA_HOME=data), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not server.waiting.wait(60):
                raise RuntimeError("the page never loaded")
            time.sleep(2)  # let the start-up work (update check, caches) finish
            rest = rss_mib(proc.pid)
            server.go.set()
            if not server.done.wait(300):
                raise RuntimeError("the flood never settled")
            time.sleep(1)
            after = rss_mib(proc.pid)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait()
    return after - rest, server.ms / 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True)
    ap.add_argument("--calls", type=int, default=10000)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    server = Server()
    results = {"wrong key": [], "peer": []}
    for _ in range(args.runs):
        for name, wrong in (("wrong key", True), ("peer", False)):
            results[name].append(measure(server, args.client, args.calls, wrong))
    print("runs: %d, %d calls per flood" % (args.runs, args.calls))
    med = {}
    for name, runs in results.items():
        med[name] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
        print("%-9s  memory growth of the process tree: median %.1f MiB   flood settled in: median %.2f s" %
              (name, *med[name]))
    print("ratio wrong key / peer: time %.2f   (memory growth: %+.1f MiB against %+.1f MiB)" %
          (med["wrong key"][1] / med["peer"][1], med["wrong key"][0], med["peer"][0]))


if __name__ == "__main__":
    main()
