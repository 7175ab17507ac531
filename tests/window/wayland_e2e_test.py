#!/usr/bin/env python3
"""The real test client under a headless Wayland compositor (weston), against
the local test site on 127.0.0.1:47801 served here. There is no X server to
ask: pages report what they saw with POST /report/<name>."""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import TITLE, Site  # noqa: E402
from weston import Weston  # noqa: E402

ARGS = None

# Sent once two frames have been drawn: the web process got as far as
# painting on the compositor.
PAGE_REPORT = """
requestAnimationFrame(() => requestAnimationFrame(() => fetch('/report/page', { method: 'POST', body: JSON.stringify({
  path: location.pathname, width: innerWidth, height: innerHeight, ratio: devicePixelRatio,
  bridge: typeof window.__KESTREL_INTERNALS__ }) })));
"""
TO_LOCAL_PAGE = "location.href = 'kestrel://localhost/bridge_local.html';"


def page(script):
    return ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Test site</title></head>"
            "<body style='margin:0'><p>remote test site</p><script>%s</script></body></html>" % script)


class WaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.weston = Weston()

    @classmethod
    def tearDownClass(cls):
        cls.weston.close()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.site = None
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.site:
            self.site.close()
        self.tmp.cleanup()

    def start(self, script, args=(), **env_changes):
        # "/key" stays empty: these tests hand no invoke key to pages.
        self.site = Site(page(script))
        env = self.weston.env(HOME=self.tmp.name, XDG_DATA_HOME=os.path.join(self.tmp.name, "data"),
                              XDG_CACHE_HOME=os.path.join(self.tmp.name, "cache"))
        for name, value in env_changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([ARGS.client, *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=self.stderr)

    def diagnosis(self):
        self.stderr.seek(0)
        return "status %r, stderr:\n%s\nweston:\n%s" % (
            self.proc.poll(), self.stderr.read().decode(errors="replace"), self.weston.output()[-3000:])

    def assert_page_loaded_and_still_up(self):
        got = self.site.report("page", timeout=40, diagnosis=self.diagnosis)
        self.assertEqual(got["path"], "/")
        self.assertEqual(got["bridge"], "object", "the page scripts were not injected")
        # The page fills the window's content: its configured width.
        self.assertEqual(got["width"] * got["ratio"], 1280)
        self.assertGreater(got["height"], 0)
        # Still up once the page has been painted.
        self.assertIsNone(self.proc.poll(), self.diagnosis())
        return got

    def test_window_opens_on_the_compositor_and_loads_the_game_page(self):
        self.start(PAGE_REPORT)
        self.assert_page_loaded_and_still_up()
        # Nothing of the X server is involved: the environment names none.
        self.stderr.seek(0)
        self.assertNotIn("cannot open display", self.stderr.read().decode(errors="replace"))

    def test_display_option_names_the_compositor(self):
        # GTK's --display with the socket name, and no WAYLAND_DISPLAY: the
        # web processes must find the same compositor.
        self.start(PAGE_REPORT, args=["--display=" + self.weston.socket], WAYLAND_DISPLAY=None)
        self.assert_page_loaded_and_still_up()

    def test_local_page_commands_are_answered_over_the_bridge(self):
        self.start(TO_LOCAL_PAGE)
        got = self.site.report("scheme", timeout=40, diagnosis=self.diagnosis)
        ok = lambda v: {"ok": v}
        self.assertEqual(got["version"], ok("0.1.5"))
        self.assertEqual(got["identifier"], ok("com.ostrel.mournvale"))
        self.assertEqual(got["title"], ok(TITLE))
        self.assertEqual(got["windows"], ok(["main"]))
        self.assertEqual(got["webviews"], ok([{"label": "main", "windowLabel": "main"}]))
        self.assertEqual(got["isMaximized"], ok(False))
        # The configured 1280 by 800 holds GTK's header bar here, so the
        # content below it is shorter than on X11.
        size = got["innerSize"]["ok"]
        self.assertEqual(size["width"], 1280, got["innerSize"])
        self.assertTrue(600 <= size["height"] <= 800, got["innerSize"])
        # The permission table holds here as everywhere.
        self.assertEqual(got["setTitle"], {"err": "Command plugin:window|set_title not allowed by ACL"})
        self.assertFalse(got["fallbackWarned"])
        self.assertIsNone(self.proc.poll(), self.diagnosis())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
