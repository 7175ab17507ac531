#!/usr/bin/env python3
"""Calls with a wrong invoke key from the game's site, in the real client
under the X server of the test run: a page sending them in a flood has every
one of them settle as a failed load that tells it nothing, no command runs,
and standard error gets one line for the page."""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import Site, find_window  # noqa: E402

ARGS = None
CALLS = 10000

FLOOD = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><p>flood</p>
<script>
const url = 'ipc://localhost/' + encodeURIComponent('plugin:app|version');
const tally = { settled: 0, answered: 0, failures: {} };
function call(i) {
  return fetch(url, { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json',
    'Kestrel-Callback': '1', 'Kestrel-Error': '2', 'Kestrel-Invoke-Key': 'wrong-key-' + i } })
    .then(() => { tally.answered++; },
          (e) => { const text = String(e); tally.failures[text] = (tally.failures[text] || 0) + 1; })
    .finally(() => { tally.settled++; });
}
const calls = [];
for (let i = 0; i < %d; i++) calls.push(call(i));
Promise.all(calls).then(() => fetch('/report/flood', { method: 'POST', body: JSON.stringify(tally) }));
</script></body></html>""" % CALLS


class WrongKeyTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(FLOOD)
        self.tmp = tempfile.TemporaryDirectory()
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([ARGS.client], env=dict(os.environ, XDG_DATA_HOME=self.tmp.name),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.site.close()
        self.tmp.cleanup()

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def test_a_flood_of_wrong_keys_settles_as_failed_loads_with_one_line_for_the_page(self):
        find_window(self.proc.pid, diagnosis=self.errors)
        tally = self.site.report("flood", timeout=120, diagnosis=self.errors)
        # Every call ended as a failed load with the engine's word for it and
        # nothing else: no status, no header, no text of the host's.
        self.assertEqual(tally, {"settled": CALLS, "answered": 0, "failures": {"TypeError: Load failed": CALLS}})
        # The page is left when the client ends: its one line is written then.
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=60), 0)
        lines = [line for line in self.errors().splitlines() if "INVOKE_KEY" in line]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^__KESTREL_INVOKE_KEY__ mismatch: received wrong-key-\d+ \(and %d more from the "
                                   r"same page\)$" % (CALLS - 1))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
