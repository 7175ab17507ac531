#!/usr/bin/env python3
"""Start-up steps: where the client's start-up time and main-process memory
go. Runs the test client and the bare program (both with
MOURNVALE_STARTUP_TRACE=1, which makes them write a line at the end of each
start-up step) on the same local page as bench/startup_bench.py, alternating,
each run with a fresh data directory, and prints for each step the median time
it took and the median growth of the main process's resident memory over it,
for the client and, where it has the step, for the bare program. The first
line is the time from the spawn to the entry of the program's own code
(loading and linking the libraries); the last is the page's "load" event
arriving at this script.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/startup_steps.py --client build/app/mournvale-test \\
          --bare build/bench/bare_webview --runs 9
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from startup_bench import PORT, Server, peak_rss_kib


def one_run(server, argv, env):
    server.reset()
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    try:
        if not server.event.wait(60):
            raise RuntimeError("the client never finished loading")
        arrival = server.arrival
        hwm = peak_rss_kib(proc.pid)
    finally:
        proc.kill()
        _, err = proc.communicate()
    marks = [("spawn", start * 1e6, 0)]
    for line in err.splitlines():
        parts = line.split(" ", 3)
        if len(parts) == 4 and parts[0] == "startup-trace":
            marks.append((parts[3], int(parts[1]), int(parts[2])))
    marks.append(("page's load event reported", arrival * 1e6, marks[-1][2]))
    steps = []
    for (_, t0, r0), (name, t1, r1) in zip(marks, marks[1:]):
        steps.append((name, (t1 - t0) / 1000, r1 - r0))
    return steps, hwm


def medians(runs):
    """Per step name, in the order the steps first appear: median ms and MiB.
    (The engine's load events and the page's report may arrive in either
    order, so a step is found by its name, not its place.)"""
    names = []
    samples = {}
    for run in runs:
        for name, ms, kib in run:
            if name not in samples:
                names.append(name)
                samples[name] = []
            samples[name].append((ms, kib))
    return [(name, statistics.median(ms for ms, _ in samples[name]),
             statistics.median(kib for _, kib in samples[name]) / 1024) for name in names]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--runs", type=int, default=9)
    args = ap.parse_args()
    server = Server()
    programs = [("client", [args.client]), ("bare", [args.bare, "http://127.0.0.1:%d/" % PORT])]
    runs = {name: [] for name, _ in programs}
    peaks = {name: [] for name, _ in programs}
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(args.runs + 1):
            for name, argv in programs:
                env = dict(os.environ, MOURNVALE_STARTUP_TRACE="1")
                env["XDG_DATA_HOME"] = os.path.join(tmp, "%s-data-%d" % (name, i))
                env["XDG_CACHE_HOME"] = os.path.join(tmp, "%s-cache-%d" % (name, i))
                steps, hwm = one_run(server, argv, env)
                if i > 0:  # the first round pays for what a fresh session starts once
                    runs[name].append(steps)
                    peaks[name].append(hwm)
    client = medians(runs["client"])
    bare = {name: (ms, mib) for name, ms, mib in medians(runs["bare"])}
    print("%-40s %10s %9s %10s %9s" % ("step (ends with)", "client ms", "+MiB", "bare ms", "+MiB"))
    totals = [0.0, 0.0]
    for name, ms, mib in client:
        totals[0] += ms
        if name in bare:
            totals[1] += bare[name][0]
            print("%-40s %10.1f %9.1f %10.1f %9.1f" % (name, ms, mib, bare[name][0], bare[name][1]))
        else:
            print("%-40s %10.1f %9.1f %10s %9s" % (name, ms, mib, "", ""))
    print("%-40s %10.1f %9s %10.1f   (sums of medians)" % ("total", totals[0], "", totals[1]))
    print("peak RSS of the main process at the load event: client %.1f MiB, bare %.1f MiB (medians)" % (
        statistics.median(peaks["client"]) / 1024, statistics.median(peaks["bare"]) / 1024))
    with open("/proc/loadavg") as f:
        print("runs: %d each, alternating; load average at the end: %s" % (args.runs, " ".join(f.read().split()[:3])))


if __name__ == "__main__":
    main()
