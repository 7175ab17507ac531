#!/usr/bin/env python3
"""Start-up outcomes of the real executables: fatal failures and a normal start."""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None


def clean_env(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env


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


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--bad-origin", required=True)
    parser.add_argument("--insecure", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
