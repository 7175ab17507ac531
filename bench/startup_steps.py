#!/usr/bin/env python3
"""Start-up steps: where the client's start-up time and main-process memory
go. Runs the test client (with MOURNVALE_STARTUP_TRACE=1, which makes it
write a line at the end of each start-up step) on the same local page as
bench/startup_bench.py, several times, each with a fresh data directory, and
prints for each step the median time it took and the median growth of the
main process's resident memory over it. The first line is the time from the
spawn to the entry of the client's own code (loading and linking the
libraries); the last is the page's "load" event arriving at this script.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/startup_steps.py --client build/app/mournvale-test --runs 9
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from startup_bench import PORT, Server, peak_rss_kib


def one_run(server, client, env):
    server.reset()
    start = time.monotonic()
    proc = subprocess.Popen([client], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True)
    ap.add_argument("--runs", type=int, default=9)
    args = ap.parse_args()
    server = Server()
    runs = []
    peaks = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(args.runs + 1):
            env = dict(os.environ, MOURNVALE_STARTUP_TRACE="1")
            env["XDG_DATA_HOME"] = os.path.join(tmp, "data-%d" % i)
            env["XDG_CACHE_HOME"] = os.path.join(tmp, "cache-%d" % i)
            steps, hwm = one_run(server, args.client, env)
            if i > 0:  # the first run pays for what a fresh session starts once
                runs.append(steps)
                peaks.append(hwm)
    names = [name for name, _, _ in runs[0]]
    print("%-44s %10s %12s" % ("step (ends with)", "time ms", "RSS +MiB"))
    total = 0.0
    for k, name in enumerate(names):
        ms = statistics.median(r[k][1] for r in runs if len(r) > k and r[k][0] == name)
        kib = statistics.median(r[k][2] for r in runs if len(r) > k and r[k][0] == name)
        total += ms
        print("%-44s %10.1f %12.1f" % (name, ms, kib / 1024))
    print("%-44s %10.1f   (sum of medians)" % ("total", total))
    print("peak RSS of the main process at the load event: median %.1f MiB" % (statistics.median(peaks) / 1024))
    with open("/proc/loadavg") as f:
        print("runs: %d; load average at the end: %s" % (args.runs, " ".join(f.read().split()[:3])))


if __name__ == "__main__":
    main()
