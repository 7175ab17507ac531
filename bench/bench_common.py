"""Helpers shared by the benchmark scripts in bench/."""

import os
import subprocess
import sys
import tempfile


def run_measured(argv, env=None):
    """Runs argv to completion under GNU time (whose own small process is the
    one that execs argv, so the peak is the program's). Returns a dict: wall
    seconds, CPU seconds (user plus system), peak RSS in MiB, and the words
    of the standard output. Exits the script when the program fails."""
    with tempfile.NamedTemporaryFile("r") as report:
        wrapped = ["/usr/bin/time", "-o", report.name, "-f", "%e %U %S %M", *argv]
        proc = subprocess.run(wrapped, stdin=subprocess.DEVNULL, capture_output=True, env=env)
        if proc.returncode != 0:
            sys.exit(f"{argv[0]} failed ({proc.returncode}): {proc.stderr.decode(errors='replace').strip()}")
        wall, user, system, peak_kib = report.read().split()[-4:]
    return {"wall": float(wall), "cpu": float(user) + float(system), "peak": int(peak_kib) / 1024.0,
            "out": proc.stdout.decode().split()}


def make_release(path, size_mib):
    """Writes a release file of random content, different in every MiB so it
    neither compresses nor repeats trivially."""
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as out:
        for i in range(size_mib):
            out.write(i.to_bytes(8, "little") + chunk[8:])


def process_tree(pid):
    """The pid and every process descended from it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            parents.setdefault(int(stat[stat.rfind(")") + 2:].split()[1]), []).append(int(entry))
    found, todo = [pid], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found
