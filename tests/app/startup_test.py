#!/usr/bin/env python3
"""Start-up outcomes of the real executables: fatal failures and a normal start."""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import Site, find_window, wait_for  # noqa: E402

ARGS = None
# The test client's game origin serves this page for every path. It reports
# that its script ran, and once two frames have been drawn that it painted:
# both need a working web process.
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
fetch('/report?loaded=' + encodeURIComponent(location.pathname));
requestAnimationFrame(function () { requestAnimationFrame(function () { fetch('/report?painted=1'); }); });
</script></body></html>"""


def clean_env(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env


def site():
    return Site(PAGE, every_path=True)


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
            test_site = site()
            p = subprocess.Popen([ARGS.client], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                # Up: its web process, started under the forced sandbox
                # variable, loaded and painted the game page, and the client
                # is still running after that.
                painted = wait_for(lambda: p.poll() is not None or test_site.reports_with("painted"), 60)
                self.assertIsNone(p.poll(), p.stderr.read() if p.poll() is not None else "")
                self.assertTrue(painted, "the page was not painted")
                self.assertTrue(test_site.reports_with("loaded"))
            finally:
                p.terminate()
                out, err = p.communicate(timeout=30)
                test_site.close()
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
                test_site = site()
                env = clean_env(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                                XDG_CACHE_HOME=os.path.join(home, "cache"))
                env.pop("DISPLAY")
                env.pop("WAYLAND_DISPLAY", None)
                stderr = tempfile.TemporaryFile()
                p = subprocess.Popen([ARGS.client] + args, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=stderr)

                def diagnosis():
                    stderr.seek(0)
                    return "status %r, stderr: %s" % (p.poll(), stderr.read().decode(errors="replace"))

                try:
                    loaded = wait_for(lambda: p.poll() is not None or test_site.reports_with("loaded"), 40)
                    self.assertTrue(loaded and p.poll() is None, "the page did not load; " + diagnosis())
                    wid = find_window(p.pid, diagnosis=diagnosis)
                    # The web process stays up after the first page: it
                    # goes on to paint it, and the client is still running.
                    painted = wait_for(lambda: p.poll() is not None or test_site.reports_with("painted"), 40)
                    self.assertTrue(painted and p.poll() is None, "the page was not painted; " + diagnosis())
                    subprocess.run([ARGS.helper, "close", wid], check=True)
                    out, _ = p.communicate(timeout=30)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    test_site.close()
                    stderr.close()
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
