#!/usr/bin/env python3
"""Start-up benchmark: the test client against a bare GTK 3 + WebKitGTK 4.1
program (bare_webview.c), side by side in one run.

For each run, each program is started on the same local page; the page
reports its "load" event to this script's server. Measured per run:
  - time from just before the process is spawned to the arrival of the
    report (first finished load of the page),
  - the main process's CPU time (user + system) at that moment,
  - the main process's peak resident memory (VmHWM) at that moment,
  - with --settle S, the main process's peak resident memory S seconds
    later (work the client starts once the page has loaded, such as the
    update check, counts there).
Runs alternate between the programs, after one uncounted round that pays
for what a fresh session starts once (the accessibility bus, font caches).
Prints medians and the ratios against the bare program. Run it under a
display, e.g.:

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
      python3 bench/startup_bench.py --client build/app/mournvale-test \
          --bare build/bench/bare_webview --runs 9 \
          [--other before=/work/base/build/app/mournvale-test] [--settle 3]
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
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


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


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line; field 3 is the first
    # after the command name's closing parenthesis.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def measure(server, argv, env, settle):
    server.reset()
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        if not server.event.wait(60):
            raise RuntimeError("%s never finished loading" % argv[0])
        elapsed = server.arrival - start
        rss = peak_rss_kib(proc.pid)
        cpu = cpu_seconds(proc.pid)
        settled = rss
        if settle > 0:
            time.sleep(settle)
            settled = peak_rss_kib(proc.pid)
    finally:
        proc.kill()
        proc.wait()
    return elapsed, cpu, rss, settled


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--other", action="append", default=[], metavar="LABEL=PATH",
                    help="another client build measured in the same rounds, e.g. before=/work/base/build/app/mournvale-test")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--bare-painting-as-client", action="store_true",
                    help="also measure the bare program painting its window as the client does on a machine "
                         "without a GPU (GDK_RENDERING=image, each frame painted as it arrives)")
    ap.add_argument("--settle", type=float, default=0,
                    help="also read the peak memory this many seconds after the load")
    args = ap.parse_args()
    programs = [("bare", [args.bare, "http://127.0.0.1:%d/" % PORT], {}), ("client", [args.client], {})]
    for other in args.other:
        label, _, path = other.partition("=")
        programs.append((label, [path], {}))
    if args.bare_painting_as_client:
        programs.append(("bare-img", [args.bare, "--prompt-paint", "http://127.0.0.1:%d/" % PORT],
                         {"GDK_RENDERING": "image"}))
    server = Server()
    results = {name: [] for name, _, _ in programs}
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(args.runs + 1):
            for name, argv, extra in programs:
                env = dict(os.environ, **extra)
                # A fresh data directory for every run of any program.
                env["XDG_DATA_HOME"] = os.path.join(tmp, "%s-%d" % (name, i))
                env["XDG_CACHE_HOME"] = os.path.join(tmp, "%s-%d-cache" % (name, i))
                measured = measure(server, argv, env, args.settle)
                if i > 0:
                    results[name].append(measured)
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print("runs: %d (alternating, after one uncounted round); load average at the end: %s" % (args.runs, " ".join(load)))
    med = {}
    for name, _, _ in programs:
        med[name] = [statistics.median(r[k] for r in results[name]) for k in range(4)]
        t, cpu, rss, settled = med[name]
        line = "%-8s load finished: median %.3f s   main-process CPU %.3f s   peak RSS of main process: median %.1f MiB" % (
            name, t, cpu, rss / 1024)
        if args.settle > 0:
            line += "   %g s later %.1f MiB" % (args.settle, settled / 1024)
        print(line)
    for name, _, _ in programs[1:]:
        line = "ratio %s/bare: time %.3f   CPU %.3f   peak RSS %.3f" % (
            name, med[name][0] / med["bare"][0], med[name][1] / med["bare"][1], med[name][2] / med["bare"][2])
        if args.settle > 0:
            line += "   peak RSS %g s later %.3f" % (args.settle, med[name][3] / med["bare"][3])
        print(line + "   (goal: time <= 1.00, peak RSS <= 1.03)")
    if "bare-img" in med:
        print("ratio client/bare-img: time %.3f   CPU %.3f   peak RSS %.3f   (the same window painting on both sides)" % (
            med["client"][0] / med["bare-img"][0], med["client"][1] / med["bare-img"][1],
            med["client"][2] / med["bare-img"][2]))


if __name__ == "__main__":
    main()
