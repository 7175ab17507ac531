#!/usr/bin/env python3
"""Release verification benchmark.

Verifies one large release file the way the updater does (mv_bench_verify:
whole file in memory, signature and key in their manifest and configured
forms) and with `minisign -V`, in both signature forms (default pre-hashed
and legacy), alternating the two programs run by run. Prints the median wall
time and peak resident memory of each, and our/minisign ratios.

Usage: bench/release_bench.py verify [--build DIR] [--size-mib N] [--runs N]
"""

import argparse
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def run_measured(argv):
    """Runs argv to completion; returns (wall seconds, peak RSS in MiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err.strip()}")
    return wall, usage.ru_maxrss / 1024.0


def make_release(workdir, size_mib):
    release = workdir / "release.bin"
    chunk = os.urandom(1 << 20)
    with open(release, "wb") as out:
        for i in range(size_mib):
            # Vary every MiB so the file does not compress or repeat trivially.
            out.write(i.to_bytes(8, "little") + chunk[8:])
    return release


def minisign(*args):
    subprocess.run(["minisign", *args], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def bench_verify(args):
    verifier = Path(args.build) / "bench" / "mv_bench_verify"
    if not verifier.exists():
        sys.exit(f"{verifier} not found: build the target mv_bench_verify first")
    workdir = Path(tempfile.mkdtemp(prefix="mv-bench-verify-"))
    try:
        release = make_release(workdir, args.size_mib)
        pub, key = workdir / "key.pub", workdir / "key.key"
        minisign("-G", "-W", "-p", str(pub), "-s", str(key))
        pubkey_text = workdir / "key.pubkey"
        pubkey_text.write_text(base64.b64encode(pub.read_bytes()).decode())
        forms = {"prehashed (ED)": workdir / "pre.minisig", "legacy (Ed)": workdir / "legacy.minisig"}
        minisign("-S", "-s", str(key), "-m", str(release), "-x", str(forms["prehashed (ED)"]))
        minisign("-S", "-l", "-s", str(key), "-m", str(release), "-x", str(forms["legacy (Ed)"]))

        print(f"release file: {args.size_mib} MiB, {args.runs} runs per program and form (after one warm-up)")
        print(f"{'form':16} {'program':10} {'median s':>9} {'min s':>7} {'peak MiB':>9}")
        for form, sig in forms.items():
            programs = {
                "ours": [str(verifier), str(release), str(sig), str(pubkey_text)],
                "minisign": ["minisign", "-V", "-q", "-p", str(pub), "-m", str(release), "-x", str(sig)],
            }
            results = {name: [] for name in programs}
            for name, argv in programs.items():
                run_measured(argv)  # warm the page cache and the binaries
            for _ in range(args.runs):
                for name, argv in programs.items():
                    results[name].append(run_measured(argv))
            medians = {}
            for name, samples in results.items():
                walls = [w for w, _ in samples]
                peaks = [p for _, p in samples]
                medians[name] = (statistics.median(walls), statistics.median(peaks))
                print(f"{form:16} {name:10} {medians[name][0]:9.3f} {min(walls):7.3f} {medians[name][1]:9.1f}")
            ratio_time = medians["ours"][0] / medians["minisign"][0]
            ratio_mem = medians["ours"][1] / medians["minisign"][1]
            print(f"{form:16} {'ratio':10} {ratio_time:9.2f} {'':7} {ratio_mem:9.2f}   (ours / minisign)")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    verify = sub.add_parser("verify", help="verification only: ours against minisign -V")
    verify.add_argument("--build", default=str(ROOT / "build"), help="build directory (default: build)")
    verify.add_argument("--size-mib", type=int, default=256)
    verify.add_argument("--runs", type=int, default=7)
    verify.set_defaults(func=bench_verify)
    args = parser.parse_args()
    args.func(args)


if __name__ == "__main__":
    main()
