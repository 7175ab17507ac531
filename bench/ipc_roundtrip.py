#!/usr/bin/env python3
"""Round trips per second of a small JSON command (the app plugin's version)
from the local page, over the `ipc` scheme and over the message fallback,
against a raw fetch of a custom scheme answered without parsing or permission
work, in the same web view. Run under a display (xvfb-run)."""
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
    raw = statistics.median(result["raw"])
    print("%d rounds of %d sequential calls; median round trips per second" % (args.rounds, args.calls))
    print("  raw scheme fetch (peer)   %8.1f" % raw)
    for name in ("scheme", "fallback"):
        m = statistics.median(result[name])
        print("  ipc %-22s %8.1f   ratio %.2f (goal >= 0.90)" % (name, m, m / raw))


if __name__ == "__main__":
    main()
