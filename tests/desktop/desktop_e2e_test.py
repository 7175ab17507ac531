#!/usr/bin/env python3
"""The real client under the X server and session bus of the test run, with
stand-ins for what the desktop gives it (tests/support/desktop_standins.py):
the player's default browser, the notification service. The game site on
127.0.0.1:47801 (tests/support/e2e.py) serves the pages and receives what
they report."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop_standins  # noqa: E402
import e2e  # noqa: E402

ARGS = None
ORIGIN = "http://127.0.0.1:%d" % e2e.SITE_PORT

HEAD = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Desktop test</title>
<script>
function report(name, value) {
  return fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value === undefined ? null : value)});
}
</script></head>"""

# A link with a new-window target filling the page; a click on the page
# elsewhere runs `onclick`.
NEW_WINDOWS = HEAD + """<body style="margin:0;background:#335;color:#fff;font:32px sans-serif">
<a id="blank" target="_blank" href="/support?from=link"
   style="position:absolute;left:0;top:0;width:50vw;height:100vh;background:#446">Support</a>
<div id="scripted" style="position:absolute;left:50vw;top:0;width:50vw;height:100vh">window.open</div>
<script>
var clicks = 0;
// Without a user gesture the engine refuses before the client is asked.
window.open('file:///no-gesture-marker');
window.open('%(origin)s/no-gesture');
document.getElementById('scripted').addEventListener('click', function () {
  clicks += 1;
  var opened = window.open('%(origin)s/ticket?n=' + clicks);
  var refused = window.open('file:///gesture-marker-' + clicks);
  report('scripted', {clicks: clicks, opened: opened === null ? 'null' : typeof opened,
                      refused: refused === null ? 'null' : typeof refused, at: location.pathname});
});
document.getElementById('blank').addEventListener('click', function () { report('linked', location.pathname); });
report('ready', location.pathname);
</script></body></html>""" % {"origin": ORIGIN}


class Client:
    """The test client with the environment of a test, its standard error
    kept in a file."""

    def __init__(self, env):
        self.stderr_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([ARGS.client], env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr_file)

    def stderr(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode(errors="replace")

    def window(self):
        return e2e.find_window(self.proc.pid, diagnosis=self.stderr)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class DesktopTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.browser = desktop_standins.Browser(self.root)
        self.site = e2e.Site()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.stop()
        self.site.close()
        self.tmp.cleanup()

    def start(self, **env):
        c = Client(dict(self.browser.env(), **env))
        self.clients.append(c)
        return c

    def click(self, wid, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"], check=True)

    def shoot(self, name):
        """A picture of the screen as the player sees it, kept in the build tree."""
        path = os.path.join(ARGS.artifacts, name)
        subprocess.run(["import", "-window", "root", path], check=True)
        self.assertGreater(os.path.getsize(path), 1000)

    # --- new windows ---

    def test_new_window_requests_open_in_the_browser_and_the_page_stays(self):
        self.site.index = NEW_WINDOWS
        c = self.start()
        wid = c.window()
        self.assertEqual(self.site.report("ready"), "/")

        self.click(wid, 100, 300)
        self.browser.wait_opened(ORIGIN + "/support?from=link")
        self.assertEqual(self.site.report("linked"), "/")

        self.click(wid, 1000, 300)
        self.browser.wait_opened(ORIGIN + "/ticket?n=1")
        scripted = self.site.report("scripted")
        self.assertEqual(scripted, {"clicks": 1, "opened": "null", "refused": "null", "at": "/"})

        # A file: address opens nothing and says so once. The requests of
        # the page's script reached the client in order, so the refusal of
        # the clicked one shows that the earlier ones without a gesture
        # never did.
        e2e.wait_until(lambda: "file:///gesture-marker-1" in c.stderr(), "the refusal of the file: address")
        err = c.stderr()
        self.assertEqual(err.count("new window not opened"), 1, err)
        self.assertNotIn("no-gesture", err)
        self.assertNotIn(ORIGIN + "/no-gesture", self.browser.opened())
        self.assertFalse(any(a.startswith("file:") for a in self.browser.opened()), self.browser.opened())
        # No second window, and the client never loaded the addresses itself.
        self.assertEqual(len(e2e.windows(c.proc.pid)), 1)
        self.assertEqual([p for p, _ in self.site.pages()], ["/"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--notifications")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
