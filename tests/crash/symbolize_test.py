#!/usr/bin/env python3
"""tools/symbolize against records of known crashes: mv_crash_probe installs
the crash handler and then reads a null pointer (or aborts) in a function of
its own. Its debug information is split off with objcopy into the usual
build-ID layout, as a debug package holds it."""
import argparse
import json
import os
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def crash(folder, how):
    """Runs the probe, which crashes; returns its status and its one record."""
    os.makedirs(folder, exist_ok=True)
    status = subprocess.run([ARGS.probe, os.path.join(folder, "crash-reports"), how]).returncode
    records = [n for n in os.listdir(os.path.join(folder, "crash-reports")) if n.endswith(".json")]
    assert len(records) == 1, records
    return status, os.path.join(folder, "crash-reports", records[0])


def symbolize(record, debug):
    result = subprocess.run([sys.executable, ARGS.symbolize, record, "--debug", debug], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    return lines, lines[-1].split(": ", 1)[1]


class Symbolize(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def debug_dir(self, build_id):
        """The probe's debug information, split off and placed by build ID."""
        debug = os.path.join(self.tmp.name, "debug")
        place = os.path.join(debug, ".build-id", build_id[:2])
        os.makedirs(place, exist_ok=True)
        subprocess.run(["objcopy", "--only-keep-debug", ARGS.probe, os.path.join(place, build_id[2:] + ".debug")],
                       check=True)
        return debug

    def test_names_the_crashing_function_and_groups_the_same_crash(self):
        cases = [
            # (how, signal, the function the first frame names)
            ("null", signal.SIGSEGV, "deliberate_null_dereference"),
            ("abort", signal.SIGABRT, "deliberate_abort"),
        ]
        signatures = {}
        for how, number, function in cases:
            with self.subTest(how):
                runs = []
                for run in range(2):
                    status, record = crash(os.path.join(self.tmp.name, "%s-%d" % (how, run)), how)
                    self.assertEqual(status, -number, "the probe did not die of its signal")
                    self.assertEqual(stat.S_IMODE(os.stat(record).st_mode), 0o600)
                    with open(record) as f:
                        document = json.load(f)
                    self.assertEqual(document["signal"], number)
                    program = document["modules"][0]
                    name, build_id = program[0], program[1]
                    self.assertEqual(name, os.path.basename(ARGS.probe))
                    readelf = subprocess.run(["readelf", "-n", ARGS.probe], capture_output=True, text=True).stdout
                    self.assertIn("Build ID: " + build_id, readelf)
                    lines, signature = symbolize(record, self.debug_dir(build_id))
                    frames = [l for l in lines if l.startswith("#")]
                    own = [l for l in frames if "(%s+" % name in l]
                    self.assertTrue(own, lines)
                    # The first frame of the probe's own is the crashing
                    # function, with its file and line.
                    self.assertRegex(own[0], r"[ :]%s\(" % function)
                    self.assertIn("crash_probe.cpp:", own[0])
                    self.assertTrue(any(" main " in l for l in own), lines)
                    runs.append((document["frames"], signature))
                # Two runs load the probe at different addresses and give
                # the same signature.
                self.assertNotEqual(runs[0][0], runs[1][0])
                self.assertEqual(runs[0][1], runs[1][1])
                signatures[how] = runs[0][1]
        self.assertNotEqual(signatures["null"], signatures["abort"])

    def test_debug_information_is_also_found_among_the_build_trees_files(self):
        status, record = crash(os.path.join(self.tmp.name, "tree"), "null")
        self.assertEqual(status, -signal.SIGSEGV)
        lines, _ = symbolize(record, os.path.dirname(ARGS.probe))
        self.assertTrue(any(":deliberate_null_dereference(" in l for l in lines), lines)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--symbolize", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.probe = os.path.realpath(ARGS.probe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
