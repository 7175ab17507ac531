#!/usr/bin/env python3
"""Round trips per second of a small JSON command (the app plugin's version)
from the local page, over the `ipc` scheme and over the message fallback,
and of a 1 MiB payload each way over the `ipc` scheme, against a raw fetch of
a custom scheme answered without parsing or permission work, in the same web
view, interleaved call by call. Run under a display (xvfb-run)."""
import argparse
import json
import statistics
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build/bench/mv_bench_ipc_roundtrip")
    parser.add_argument("--calls", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    out = subprocess.run([args.binary, "--calls", str(args.calls), "--rounds", str(args.rounds)],
                         capture_output=True, text=True, check=True).stdout.strip().splitlines()[-1]
    result = json.loads(json.loads(out))
    if "error" in result:
        sys.exit("bench page failed: " + result["error"])
    big_calls = max(5, args.calls // 10)
    print("%d rounds of %d sequential small calls and %d calls of 1 MiB each way per transport;"
          " median round trips per second, ratios the median of the rounds' ratios" % (args.rounds, args.calls, big_calls))
    for peer, names, label in (("raw", ("scheme", "fallback"), "small JSON"), ("raw_1mib", ("scheme_1mib",), "1 MiB")):
        print("  %-10s raw scheme fetch (peer)   %8.1f" % (label, statistics.median(result[peer])))
        for name in names:
            ratio = statistics.median(a / b for a, b in zip(result[name], result[peer]))
            print("  %-10s ipc %-20s %8.1f   ratio %.2f (goal >= %s)" % (
                label, name.replace("_1mib", ""), statistics.median(result[name]), ratio,
                "1.00" if name == "scheme" else "0.90"))


if __name__ == "__main__":
    main()
