#!/usr/bin/env python3
"""The test client under the X server of the test run. The local test site on
127.0.0.1:47801 sends the window to the embedded probe page
(kestrel://localhost/bridge_probe.html), which requests the `kestrel` and
`ipc` schemes and posts what it saw back to the site."""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import SITE_PORT, Site, wait_for  # noqa: E402

ARGS = None
ORIGIN = "http://127.0.0.1:%d" % SITE_PORT

FORWARD = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>location.href = 'kestrel://localhost/bridge_probe.html';</script></body></html>"""


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site(FORWARD, every_path=True)
        cls.tmp = tempfile.TemporaryDirectory()
        env = dict(os.environ, XDG_DATA_HOME=cls.tmp.name)
        cls.stderr = tempfile.TemporaryFile()
        cls.proc = subprocess.Popen([ARGS.client], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=cls.stderr)
        cls.done = cls.site.wait(lambda: cls.site.posted.get("done"), 40)

    @classmethod
    def tearDownClass(cls):
        cls.proc.kill()
        cls.proc.wait()
        cls.site.close()
        cls.tmp.cleanup()

    def setUp(self):
        self.assertTrue(self.done, "the probe page did not finish; reports: %r" % self.site.posted)

    def report(self, name):
        value = self.site.posted.get(name)
        self.assertIsNotNone(value, name)
        self.assertNotIn("failed", value, name)
        return value

    def test_local_scheme_serves_the_index_page_with_its_headers(self):
        with open(ARGS.index, encoding="utf-8") as f:
            index = f.read()
        for name, content_type in (("index", "text/html"), ("deep", "text/html"), ("svg", "image/svg+xml")):
            r = self.report(name)
            self.assertEqual(r["status"], 200, name)
            self.assertEqual(r["body"], index, name)
            self.assertEqual(r["headers"].get("content-type"), content_type, name)
            self.assertEqual(r["headers"].get("access-control-allow-origin"), ORIGIN, name)
            self.assertNotIn("content-security-policy", r["headers"], name)

    def test_ipc_scheme_answers_options_and_refuses_other_methods(self):
        options = self.report("options")
        self.assertEqual(options["status"], 200)
        self.assertEqual(options["body"], "")
        get = self.report("get")
        self.assertEqual(get["status"], 405)
        self.assertEqual(get["body"], "only POST and OPTIONS are allowed")
        self.assertEqual(get["headers"].get("content-type"), "text/plain")

    def test_raw_posts_from_the_local_page_are_answered(self):
        for name, message in (("missing_key", "missing Kestrel-Invoke-Key header"),
                              ("bad_callback", "Kestrel callback header value must be a numeric string")):
            r = self.report(name)
            self.assertEqual(r["status"], 500, name)
            self.assertEqual(r["body"], message, name)
            # The page reads a cross-origin answer only when it carries the
            # CORS headers; the headers themselves stay hidden from it.
            self.assertEqual(r["headers"].get("content-type"), "text/plain", name)
        if "invoke" in self.site.posted:
            # With the page scripts present, a call through their transport
            # comes back answered (resolved or rejected) by the dispatch.
            self.assertTrue(self.site.posted["invoke"])

    # Ends the client. The other tests read only what the page posted before
    # the class's set-up finished, so they pass in any order.
    def test_wrong_invoke_keys_fail_the_load_and_give_the_page_one_stderr_line(self):
        self.assertEqual(self.site.posted.get("wrong_key"), {"failed": "TypeError: Load failed"})
        # The page's line is written when the page is left, here at the end
        # of the client. Whether the posted call reached the host before the
        # end is not known to the test: it only changes the count.
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=60), 0)
        self.stderr.seek(0)
        lines = self.stderr.read().decode(errors="replace").splitlines()
        mismatches = [line for line in lines if "INVOKE_KEY" in line]
        self.assertEqual(len(mismatches), 1, mismatches)
        self.assertRegex(mismatches[0], r"^__KESTREL_INVOKE_KEY__ mismatch: received (scheme|fallback)-wrong-key"
                                        r"( \(and 1 more from the same page\))?$")

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--index", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
