#!/usr/bin/env python3
"""Release verification benchmark.

Verifies one large release file the way the updater verifies its downloaded
file (mv_bench_verify: the digest of the file read in blocks, or a read-only
map of the file for a signature over the file itself; signature and key in
their manifest and configured forms) and with `minisign -V`, in both signature forms (default pre-hashed
and legacy), alternating the two programs run by run. Prints the median wall
time, CPU time and peak resident memory of each (ours also of the
verification alone, reading the file included), and the ours/minisign ratios.

Usage: bench/verify_bench.py [--build DIR] [--size-mib N] [--runs N]
"""

import argparse
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_common import make_release, run_measured

ROOT = Path(__file__).resolve().parent.parent


def minisign(*args):
    subprocess.run(["minisign", *args], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def bench_verify(args):
    verifier = Path(args.build) / "bench" / "mv_bench_verify"
    if not verifier.exists():
        sys.exit(f"{verifier} not found: build the target mv_bench_verify first")
    workdir = Path(tempfile.mkdtemp(prefix="mv-bench-verify-"))
    try:
        release = workdir / "release.bin"
        make_release(release, args.size_mib)
        pub, key = workdir / "key.pub", workdir / "key.key"
        minisign("-G", "-W", "-p", str(pub), "-s", str(key))
        pubkey_text = workdir / "key.pubkey"
        pubkey_text.write_text(base64.b64encode(pub.read_bytes()).decode())
        forms = {"prehashed (ED)": workdir / "pre.minisig", "legacy (Ed)": workdir / "legacy.minisig"}
        minisign("-S", "-s", str(key), "-m", str(release), "-x", str(forms["prehashed (ED)"]))
        minisign("-S", "-l", "-s", str(key), "-m", str(release), "-x", str(forms["legacy (Ed)"]))

        print(f"release file: {args.size_mib} MiB, {args.runs} runs per program and form (after one warm-up); "
              f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
        print("medians over whole processes: wall, CPU (user + system), peak RSS; 'verify' columns are ours")
        print("inside the process: hashing or mapping the file and checking the signature")
        print(f"{'form':16} {'program':10} {'wall s':>8} {'CPU s':>7} {'peak MiB':>9} {'verify s':>9} {'vfy CPU':>8}")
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
            med = {}
            for name, samples in results.items():
                med[name] = {key: statistics.median(s[key] for s in samples) for key in ("wall", "cpu", "peak")}
                verify_only = ""
                if name == "ours":
                    med[name]["verify"] = statistics.median(float(s["out"][0]) for s in samples)
                    med[name]["verify_cpu"] = statistics.median(float(s["out"][1]) for s in samples)
                    verify_only = f"{med[name]['verify']:9.3f} {med[name]['verify_cpu']:8.3f}"
                m = med[name]
                print(f"{form:16} {name:10} {m['wall']:8.3f} {m['cpu']:7.3f} {m['peak']:9.1f} {verify_only}")
            ours, peer = med["ours"], med["minisign"]
            print(f"{form:16} {'ratio':10} {ours['wall'] / peer['wall']:8.2f} {ours['cpu'] / peer['cpu']:7.2f} "
                  f"{ours['peak'] / peer['peak']:9.2f} {ours['verify'] / peer['wall']:9.2f} "
                  f"{ours['verify_cpu'] / peer['cpu']:8.2f}   (ours / minisign)")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"), help="build directory (default: build)")
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=7)
    bench_verify(parser.parse_args())


if __name__ == "__main__":
    main()
