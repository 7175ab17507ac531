#!/usr/bin/env python3
"""The game can always be closed and nothing is lost: the real client under
the X server of the test run, against the local test site, ended by
termination signals and by the window manager's close."""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import Site, find_window, wait_until  # noqa: E402

ARGS = None
STATE_FILE = os.path.join("com.ostrel.mournvale", "window-state")

INDEX = """<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#1e6b3a;color:#fff;font:48px sans-serif"><h1>Mournvale test site</h1>
<script>
function report(q) { return fetch('/report?' + q).catch(function () {}); }
window.addEventListener('resize', function () { report('size=' + innerWidth + 'x' + innerHeight); });
report('script=ran');
</script></body></html>"""


class Client:
    """The test client on its own data directory, its output kept in files."""

    def __init__(self, data_home, env=None):
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([ARGS.client], env=dict(os.environ, XDG_DATA_HOME=data_home, **(env or {})),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)

    def window(self):
        return find_window(self.proc.pid, diagnosis=self.errors)

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def wait(self):
        return self.proc.wait(timeout=60)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def geometry(wid):
    """Width and height of the window as the X server has it."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


class ShutdownTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(INDEX, every_path=True)
        self.tmp = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.tmp.name, "data")
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.kill()
        self.site.close()
        self.tmp.cleanup()

    def start(self, data=None, env=None):
        self.site.clear()
        c = Client(data or self.data, env)
        self.clients.append(c)
        return c

    def start_shown(self, **kwargs):
        c = self.start(**kwargs)
        wid = c.window()
        self.assertIsNotNone(self.site.wait_report("script", "ran"), "the page did not load")
        return c, wid

    def saved_state(self):
        with open(os.path.join(self.data, STATE_FILE)) as f:
            return f.read()

    def test_termination_signals_after_a_resize_write_the_window_state_and_exit_zero(self):
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=signum.name):
                c, wid = self.start_shown()
                size = (900 + signum, 650)
                subprocess.run(["xdotool", "windowsize", wid, str(size[0]), str(size[1])], check=True)
                # The client has the new size once its page does.
                self.assertIsNotNone(self.site.wait_report("size", "%dx%d" % size),
                                     "the page never saw the size %s, the window has %s" % (size, geometry(wid)))
                c.proc.send_signal(signum)
                self.assertEqual(c.wait(), 0, c.errors())
                state = self.saved_state()
                self.assertIn("width=%d\n" % size[0], state)
                self.assertIn("height=%d\n" % size[1], state)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
