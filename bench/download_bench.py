#!/usr/bin/env python3
"""Release download benchmark.

Serves one large release file over loopback HTTPS (tests/updater/https_server.py
with a CA made by openssl) and measures, run by run and alternating:
  ours:  mv_bench_download: the updater's download (into a private temporary
         file under TMPDIR) plus signature verification;
  peers: `curl -s -o FILE` of the same URL into the same temporary directory,
         then `minisign -V` of that file.
in both signature forms (default pre-hashed and legacy -l). Prints the median
wall and CPU time of each, our median peak resident memory beside the goal
(64 MiB whatever the size), and the ratios.

Usage: bench/download_bench.py [--build DIR] [--size-mib N] [--runs N]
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
sys.path.insert(0, str(ROOT / "tests" / "support"))
from bench_common import make_release, run_measured  # noqa: E402
from test_ca import make_certificates  # noqa: E402

KEY = ROOT / "tests" / "fixtures" / "test-release.key"
PUB = ROOT / "tests" / "fixtures" / "test-release.pub"
PUBKEY = ROOT / "tests" / "fixtures" / "test-release.pubkey"


def start_server(d, release):
    root = d / "www"
    root.mkdir()
    (root / "routes.json").write_text('{"/release.bin": {"body_file": "%s"}}' % release)
    port_file = d / "port"
    proc = subprocess.Popen([sys.executable, str(ROOT / "tests" / "updater" / "https_server.py"),
                             "--cert", str(d / "server.pem"), "--key", str(d / "server.key"),
                             "--root", str(root), "--port-file", str(port_file)], stdin=subprocess.PIPE)
    for _ in range(200):
        if port_file.exists():
            break
        time.sleep(0.05)
    return proc, "https://127.0.0.1:%s/release.bin" % port_file.read_text().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    ours_exe = Path(args.build) / "bench" / "mv_bench_download"
    if not ours_exe.exists():
        sys.exit(f"{ours_exe} not found: build the target mv_bench_download first")
    d = Path(tempfile.mkdtemp(prefix="mv-bench-download-"))
    downloads = d / "downloads"  # TMPDIR of both programs
    downloads.mkdir()
    server = None
    try:
        ca, _, _ = make_certificates(d)
        release = d / "release.bin"
        make_release(release, args.size_mib)
        server, url = start_server(d, release)
        env = dict(os.environ, SSL_CERT_FILE=ca, TMPDIR=str(downloads))
        peer_file = downloads / "peer.bin"
        pubkey = PUBKEY.read_text().strip()
        size = args.size_mib
        print(f"release {size} MiB over loopback HTTPS, {args.runs} runs per form, medians")
        print(f"{'form':<10} {'ours s':>7} {'peers s':>7} {'ratio':>6} {'ours cpu':>8} {'peers cpu':>9} "
              f"{'ratio':>6} {'curl s':>7} {'minisign s':>10} {'ours MiB':>8} {'limit':>6}")
        for form, flags in (("prehashed", []), ("legacy", ["-l"])):
            sig = d / f"release.{form}.minisig"
            subprocess.run(["minisign", "-S", *flags, "-s", str(KEY), "-m", str(release), "-x", str(sig)],
                           check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            sig_b64 = d / f"release.{form}.b64"
            sig_b64.write_text(base64.b64encode(sig.read_bytes()).decode())
            ours, peers, ours_cpu, peers_cpu, curl_t, mini_t, peaks = [], [], [], [], [], [], []
            for _ in range(args.runs):
                ours_run = run_measured([str(ours_exe), url, str(sig_b64), pubkey], env)
                t, cpu, peak = ours_run["wall"], ours_run["cpu"], ours_run["peak"]
                ours.append(t)
                ours_cpu.append(cpu)
                peaks.append(peak)
                curl = run_measured(["curl", "-s", "-o", str(peer_file), "--cacert", ca, url])
                mini = run_measured(["minisign", "-V", "-p", str(PUB), "-m", str(peer_file), "-x", str(sig)])
                peer_file.unlink()
                c, c_cpu, m, m_cpu = curl["wall"], curl["cpu"], mini["wall"], mini["cpu"]
                curl_t.append(c)
                mini_t.append(m)
                peers.append(c + m)
                peers_cpu.append(c_cpu + m_cpu)
            med = statistics.median
            mo, mp, co, cp = med(ours), med(peers), med(ours_cpu), med(peers_cpu)
            print(f"{form:<10} {mo:7.2f} {mp:7.2f} {mo / mp:6.2f} {co:8.2f} {cp:9.2f} {co / cp:6.2f} "
                  f"{med(curl_t):7.2f} {med(mini_t):10.2f} {med(peaks):8.1f} {64:6d}")
    finally:
        if server:
            server.stdin.close()
            server.terminate()
            server.wait()
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
