#!/usr/bin/env python3
"""Start-up outcomes of the real executables: fatal failures and a normal start."""
import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_ca import bind  # noqa: E402

ARGS = None
PORT = 47801
TITLE = "Mournvale Gaming"
# The test client's game origin serves this page; it reports that its script
# ran, which needs a working web process.
PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>fetch('/report?loaded=' + encodeURIComponent(location.pathname));</script></body></html>"""


def clean_env(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env


class Site:
    """The test origin: the page above for every path, and its reports."""

    def __init__(self):
        self.reports = []
        self.cond = threading.Condition()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/report":
                    with site.cond:
                        site.reports.append(dict(urllib.parse.parse_qsl(url.query)))
                        site.cond.notify_all()
                    self.send_response(204)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(PAGE)))
                self.end_headers()
                self.wfile.write(PAGE)

            def log_message(self, *args):
                pass

        self.server = bind(Handler, PORT)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def wait_loaded(self, timeout=40):
        with self.cond:
            return self.cond.wait_for(lambda: any("loaded" in r for r in self.reports), timeout)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def find_window(pid, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^%s$" % TITLE],
                             capture_output=True, text=True).stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


class StartupTest(unittest.TestCase):
    def run_client(self, exe, env, timeout=60):
        return subprocess.run([exe], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def test_no_display_is_fatal(self):
        env = clean_env()
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        r = self.run_client(ARGS.client, env)
        self.assertEqual(r.returncode, 101, r.stderr)
        self.assertEqual(r.stdout, b"")
        err = r.stderr.decode()
        self.assertIn("Failed to initialize gtk backend!", err)
        self.assertIn("Failed to initialize GTK", err)
        self.assertNotIn("update check failed", err)

    def test_unparsable_window_url_panics_in_context_creation(self):
        r = self.run_client(ARGS.bad_origin, clean_env())
        self.assertEqual(r.returncode, 101, r.stderr)
        self.assertEqual(r.stdout, b"")
        err = r.stderr.decode()
        self.assertIn("thread 'generated kestr' panicked", err)
        self.assertTrue(err.endswith("the generated Kestrel `Context` panicked during creation\n"), err)

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
    def test_insecure_update_endpoint_fails_plugin_initialisation(self):
        r = self.run_client(ARGS.insecure, clean_env())
        self.assertEqual(r.returncode, 101, r.stderr)
        self.assertEqual(r.stdout, b"")
        err = r.stderr.decode()
        self.assertIn("error while running kestrel application", err)
        self.assertIn("updater", err)
        self.assertIn(
            "Error deserializing 'plugins.updater' within your Kestrel configuration: "
            "The configured updater endpoint must use a secure protocol like `https`.", err)

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
    def test_starts_and_stays_up_without_writing_to_stdout(self):
        with tempfile.TemporaryDirectory() as home:
            env = clean_env(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                            XDG_CACHE_HOME=os.path.join(home, "cache"), WEBKIT_FORCE_SANDBOX="1")
            p = subprocess.Popen([ARGS.client], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                time.sleep(4)
                self.assertIsNone(p.poll(), p.stderr.read() if p.poll() is not None else "")
            finally:
                p.terminate()
                out, err = p.communicate(timeout=30)
            self.assertEqual(out, b"")
            self.assertNotIn(b"panicked", err)

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
    def test_display_option_alone_serves_the_window_and_the_web_processes(self):
        # GTK's --display in both spellings, with nothing in the environment
        # naming a display: the page must load in the web process and a close
        # from the window manager must end the client with 0.
        display = os.environ["DISPLAY"]
        for args in (["--display=" + display], ["--display", display]):
            with self.subTest(args=args), tempfile.TemporaryDirectory() as home:
                site = Site()
                env = clean_env(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                                XDG_CACHE_HOME=os.path.join(home, "cache"))
                env.pop("DISPLAY")
                env.pop("WAYLAND_DISPLAY", None)
                stderr = tempfile.TemporaryFile()
                p = subprocess.Popen([ARGS.client] + args, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=stderr)
                try:
                    loaded = False
                    end = time.time() + 40
                    while not loaded and p.poll() is None and time.time() < end:
                        loaded = site.wait_loaded(timeout=0.5)
                    wid = find_window(p.pid)
                    stderr.seek(0)
                    diagnosis = "status %r, stderr: %s" % (p.poll(), stderr.read().decode(errors="replace"))
                    self.assertTrue(loaded, "the page did not load; " + diagnosis)
                    self.assertIsNotNone(wid, "no window; " + diagnosis)
                    # The web process stays up after the first page.
                    time.sleep(2)
                    self.assertIsNone(p.poll(), diagnosis)
                    subprocess.run([ARGS.helper, "close", wid], check=True)
                    out, _ = p.communicate(timeout=30)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    site.close()
                self.assertEqual(p.returncode, 0)
                self.assertEqual(out, b"")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--bad-origin", required=True)
    parser.add_argument("--insecure", required=True)
    parser.add_argument("--helper", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
