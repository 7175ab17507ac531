#!/usr/bin/env python3
"""The real client under the X server of the test run, against a local test
site on 127.0.0.1:47801 served here. The page reports to this server what it
saw; the window manager's view is read with xprop and xdotool."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop_standins  # noqa: E402
from e2e import SITE_PORT as PORT, TITLE, Site, descendants, find_window, wait_for, web_processes  # noqa: E402

ARGS = None
GREEN = ["30", "107", "58"]  # the test site's background

REPORT_JS = """
<script>
function report(q) { return fetch('/report?' + q).catch(function () {}); }
window.addEventListener('pageshow', function (e) {
  window.pageshowReported = report('pageshow=' + encodeURIComponent(location.pathname) + '&persisted=' + e.persisted);
});
</script>
"""

INDEX = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Test site</title></head>
<body style="margin:0;background:#1e6b3a;color:#fff;font:48px sans-serif">
<h1 id="t" style="margin:80px">Mournvale test site</h1>
""" + REPORT_JS + """
<script>report('script=ran&cookie=' + encodeURIComponent(document.cookie));</script>
</body></html>"""

BLANK_LINK = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">
<a id="l" target="_blank" href="/opened-by-blank"
   style="display:block;width:100vw;height:100vh;background:#335">new window</a>
""" + REPORT_JS + """
<script>
report('ready=blank');
document.getElementById('l').addEventListener('click', function () {
  report('clicked=1');
  setTimeout(function () {
    report('still=' + encodeURIComponent(location.pathname));
    location.href = 'http://localhost:%d/other-origin';
  }, 1000);
});
</script></body></html>""" % PORT

SIDE_BUTTON = """<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;width:100vw;height:100vh">
""" + REPORT_JS + """
<script>
if (location.pathname === '/') {
  // On once the server has the report of this page.
  window.addEventListener('pageshow', function () {
    window.pageshowReported.then(function () { location.href = '/second'; });
  });
} else {
  // This document's own name: a page shown anew is another document.
  var doc = String(Math.random()).slice(2);
  document.addEventListener('mousedown', function (e) {
    // A left click is the test's probe, reported apart from the side button.
    if (e.button === 0) return report('probe=' + location.pathname + '&doc=' + doc + '&trusted=' + e.isTrusted);
    report('mousedown=' + e.button + '&buttons=' + e.buttons + '&trusted=' + e.isTrusted +
           '&path=' + location.pathname);
  });
  document.addEventListener('mouseup', function (e) {
    if (e.button !== 0) report('mouseup=' + e.button + '&trusted=' + e.isTrusted);
  });
  report('ready=second&doc=' + doc);
}
</script></body></html>"""

SELF_CLOSE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
fetch('/report?closing=1').finally(function () { window.close(); });
</script></body></html>"""


def site():
    """The local test site: INDEX for every page, unless a test sets another."""
    return Site(INDEX, every_path=True)


class Client:
    def __init__(self, data_home, extra_env=None):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = data_home
        env.update(extra_env or {})
        self.stdout = tempfile.TemporaryFile()
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([ARGS.client], env=env, stdin=subprocess.DEVNULL, stdout=self.stdout,
                                     stderr=self.stderr)

    def window(self, timeout=30, env=None):
        return find_window(self.proc.pid, timeout, env)

    def wait(self, timeout=30):
        return self.proc.wait(timeout=timeout)

    def close_by_wm(self, wid):
        subprocess.run([ARGS.helper, "close", wid], check=True)
        return self.wait()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def output(self):
        self.stdout.seek(0)
        self.stderr.seek(0)
        return self.stdout.read(), self.stderr.read()


def xprop(wid, *props):
    return subprocess.run(["xprop", "-id", wid, *props], capture_output=True, text=True, check=True).stdout


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.site = site()
        self.tmp = tempfile.TemporaryDirectory()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.kill()
        self.site.close()
        self.tmp.cleanup()

    def start(self, **env):
        c = Client(os.path.join(self.tmp.name, "data"), env)
        self.clients.append(c)
        return c

    def test_window_manager_sees_title_size_hints_and_icon(self):
        c = self.start()
        wid = c.window()
        self.assertIsNotNone(self.site.wait_report("script", "ran"), "the page's script did not run")
        self.assertIn('WM_NAME(STRING) = "%s"' % TITLE, xprop(wid, "WM_NAME"))
        geometry = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, check=True).stdout
        self.assertRegex(geometry, r"Width: 1280\b")
        self.assertRegex(geometry, r"Height: 800\b")
        hints = xprop(wid, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 400 by 600", hints)
        self.assertNotIn("maximum size", hints)
        icon = xprop(wid, "-notype", "32c", "_NET_WM_ICON")
        values = [int(v) for v in re.findall(r"\d+", icon.split("=", 1)[1])]
        self.assertEqual(values[:2], [32, 32])
        self.assertEqual(len(values), 2 + 32 * 32)
        self.assertTrue(any(v >> 24 for v in values[2:]), "the icon is fully transparent")
        # A picture of the client showing the test site, kept for the record,
        # taken once the site's green is on the screen.
        x, y = (int(re.search(r"Absolute upper-left %s:\s+(-?\d+)" % axis, geometry).group(1)) for axis in "XY")
        middle = lambda: subprocess.run([ARGS.helper, "pixel", str(x + 640), str(y + 400)], capture_output=True,
                                        text=True, check=True).stdout.split()
        self.assertTrue(wait_for(lambda: middle() == GREEN), "the test site was not painted: %s" % middle())
        subprocess.run([ARGS.helper, "shot", wid, ARGS.screenshot], check=True)
        self.assertGreater(os.path.getsize(ARGS.screenshot), 1000)

    def test_cookie_survives_restart_in_data_directory(self):
        self.site.set_cookie = "mvsession=abc123; Max-Age=86400; Path=/"
        first = self.start()
        wid = first.window()
        self.assertIsNotNone(self.site.wait_report("script", "ran"))
        self.assertEqual(first.close_by_wm(wid), 0)
        cookie_file = os.path.join(self.tmp.name, "data", "com.ostrel.mournvale", "cookies")
        self.assertTrue(os.path.isfile(cookie_file))
        with open(cookie_file) as f:
            self.assertIn("mvsession", f.read())

        self.site.set_cookie = None
        self.site.clear()
        second = self.start()
        second.window()
        report = self.site.wait_report("script", "ran")
        self.assertIsNotNone(report)
        self.assertEqual(report["cookie"], "mvsession=abc123")
        # Every page request of the second run, the first among them,
        # carries the cookie from the data directory.
        cookies = [h.get("Cookie") for p, h in self.site.pages()]
        self.assertTrue(cookies)
        self.assertEqual(cookies, ["mvsession=abc123"] * len(cookies))

    def test_window_manager_close_ends_with_status_zero_and_no_output(self):
        c = self.start()
        wid = c.window()
        self.assertIsNotNone(self.site.wait_report("script", "ran"))
        self.assertEqual(c.close_by_wm(wid), 0)
        out, err = c.output()
        self.assertEqual(out, b"")

    def test_blank_target_goes_to_the_browser_and_other_origins_load(self):
        self.site.index = BLANK_LINK
        # A stand-in default browser records the address it is handed.
        browser = desktop_standins.Browser(os.path.join(self.tmp.name, "desktop"))
        c = Client(browser.data_home, browser.env())
        self.clients.append(c)
        wid = c.window()
        self.assertIsNotNone(self.site.wait_report("ready", "blank"))
        subprocess.run(["xdotool", "mousemove", "--window", wid, "640", "400", "click", "1"], check=True)
        self.assertIsNotNone(self.site.wait_report("clicked"), "the click did not reach the page")
        browser.wait_opened("http://127.0.0.1:%d/opened-by-blank" % PORT)
        still = self.site.wait_report("still")
        self.assertIsNotNone(still)
        self.assertEqual(still["still"], "/")
        other = self.site.wait(lambda: [h for p, h in self.site.pages() if p == "/other-origin"])
        self.assertTrue(other, "navigating to another origin was refused")
        self.assertEqual(other[0].get("Host"), "localhost:%d" % PORT)
        self.assertNotIn("/opened-by-blank", [p for p, h in self.site.pages()])
        windows = subprocess.run(["xdotool", "search", "--all", "--pid", str(c.proc.pid), "--onlyvisible", "--name", ""],
                                 capture_output=True, text=True).stdout.split()
        self.assertEqual(len(windows), 1, windows)

    def test_back_side_button_dispatches_mousedown_without_going_back(self):
        self.site.index = SIDE_BUTTON
        c = self.start()
        wid = c.window()
        ready = self.site.wait_report("ready", "second")
        self.assertIsNotNone(ready)
        subprocess.run(["xdotool", "mousemove", "--window", wid, "200", "150", "click", "8"], check=True)
        down = self.site.wait_report("mousedown")
        self.assertIsNotNone(down, "no mousedown reached the page")
        self.assertEqual(down["mousedown"], "3")
        self.assertEqual(down["buttons"], "8")
        self.assertEqual(down["path"], "/second")
        up = self.site.wait_report("mouseup")
        self.assertIsNotNone(up)
        self.assertEqual(up["mouseup"], "3")
        # Going back would show "/" again (from the page cache or the server),
        # which goes on to a new "/second". The engine hands the page its
        # mouse buttons one at a time, in the order they were pressed: once
        # the page reports the left click pressed after the side button, the
        # engine is done with the side button and a step back it took has
        # begun. The click must reach the document that had the side button.
        subprocess.run(["xdotool", "click", "1"], check=True)
        probe = self.site.wait_report("probe")
        self.assertIsNotNone(probe, "the left click after the side button did not reach the page")
        self.assertEqual((probe["probe"], probe["doc"], probe["trusted"]), ("/second", ready["doc"], "true"),
                         "another document answered the click after the side button")
        shown = [q["pageshow"] for q in self.site.reports_with("pageshow")]
        self.assertEqual(sorted(shown), ["/", "/second"])
        # Only the synthetic events: the engine itself never saw the button.
        mouse = self.site.reports_with("mousedown") + self.site.reports_with("mouseup")
        self.assertEqual([q["trusted"] for q in mouse], ["false", "false"], mouse)

    def test_page_closing_itself_leaves_the_window_open(self):
        self.site.index = SELF_CLOSE
        c = self.start()
        wid = c.window()
        self.assertIsNotNone(self.site.wait_report("closing"))
        # The view is closed once its web process has ended; the client and
        # its window are still there after that.
        ended = wait_for(lambda: c.proc.poll() is not None or not web_processes(c.proc.pid))
        self.assertIsNone(c.proc.poll(), "the client ended when its page closed itself")
        self.assertTrue(ended, "the web view's process is still running")
        self.assertIn(TITLE, xprop(wid, "WM_NAME"))
        self.assertEqual(c.close_by_wm(wid), 0)

    def theme_variant(self, wid):
        return xprop(wid, "_GTK_THEME_VARIANT")

    def test_portal_answering_dark_makes_the_window_prefer_dark(self):
        portal = subprocess.Popen([ARGS.portal, "1"], stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(portal.stdout.readline().strip(), "ready")
            c = self.start()
            wid = c.window()
            self.assertIsNotNone(self.site.wait_report("script", "ran"))
            self.assertIn('"dark"', self.theme_variant(wid))
        finally:
            portal.kill()
            portal.wait()

    def test_without_portal_the_window_opens_unchanged(self):
        c = self.start()
        wid = c.window()
        self.assertIsNotNone(self.site.wait_report("script", "ran"))
        self.assertNotIn("dark", self.theme_variant(wid))

    def web_process_sandbox_variables(self, c):
        return wait_for(lambda: self.read_web_process_sandbox_variables(c), 30) or self.fail("no web process found")

    def read_web_process_sandbox_variables(self, c):
        seen = []
        for pid in descendants(c.proc.pid):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    comm = f.read().strip()
                with open("/proc/%d/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            if comm.startswith("WebKitWebProces"):
                seen.append(sorted(e for e in env if e.startswith(b"WEBKIT_") and b"SANDBOX" in e.split(b"=")[0]))
        return seen

    def test_engine_that_ignores_the_sandbox_variable_gets_none_and_prints_no_warning(self):
        # The engine of this machine keeps its sandbox whatever the variable
        # says, so the client sets nothing, and never the variable that would
        # really switch the sandbox off.
        c = self.start()
        wid = c.window()
        self.assertIsNotNone(self.site.wait_report("script", "ran"))
        for values in self.web_process_sandbox_variables(c):
            self.assertEqual(values, [])
        self.assertEqual(c.close_by_wm(wid), 0)
        _, err = c.output()
        self.assertNotIn(b"WEBKIT_FORCE_SANDBOX", err)
        self.assertNotIn(b"SANDBOX_THIS_IS_DANGEROUS", err)

    def test_sandbox_variable_of_the_player_reaches_web_processes_unchanged(self):
        c = self.start(WEBKIT_FORCE_SANDBOX="1")
        c.window()
        self.assertIsNotNone(self.site.wait_report("script", "ran"))
        for values in self.web_process_sandbox_variables(c):
            self.assertEqual(values, [b"WEBKIT_FORCE_SANDBOX=1"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--portal", required=True)
    parser.add_argument("--screenshot", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
