#!/usr/bin/env python3
"""Crash reports of the real client under the X server of the test run.

The client crashes for real (a SIGSEGV or SIGABRT sent to it, its page's web
process killed) and writes its records into the data directory of the test;
the next start asks in the bar beside the game, which is read and pressed
over the accessibility bus (mv_atspi_dialog). The crash endpoint is the local
HTTPS host on 127.0.0.1:47802 (e2e.UpdateHost, with a CA made here with
openssl), which records every POST. Core dumps are turned off for the
client, so crashes leave no core files behind.

  crashes_write_one_private_record_each    kill -SEGV and kill -ABRT: one 0600 record each, the client's build
                                           ID, no home path, no page address; killed by the signal
  killed_web_process_is_recorded           the page's record, and the client's recovery reloads the game
  dont_send_deletes_the_record             the bar, the report as it would be sent, "Don't send": no request
  send_posts_the_record_once               "Send": one POST with the record; the next crash waits an hour
  retry_after_holds_and_always_send_is_revocable
                                           a 429 with Retry-After: 3600 holds the next start's upload;
                                           "Always send" is kept, the bar says so, "Stop sending" revokes it
  twelve_crashes_keep_ten_and_no_endpoint_asks_nothing
                                           a build without a crash endpoint keeps ten records, never asks
"""
import argparse
import json
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import SITE_PORT, Site, UpdateHost, find_window, wait_until, web_processes  # noqa: E402
from test_ca import make_certificates  # noqa: E402

ARGS = None
CRASH_PATH = "/desktop/crash"
LATEST = "/desktop/latest.json"
ORIGIN = "http://127.0.0.1:%d" % SITE_PORT
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Game</title></head>
<body style="margin:0;height:100vh;background:#335;color:#fff;font:32px sans-serif"><h1>The game</h1>
<script>fetch('/report?script=ran').catch(function () {});</script></body></html>"""
CLIENT_CRASHED = "Mournvale closed unexpectedly"
QUESTION_BUTTONS = ["Always send", "Close", "Don't send", "Send", "Show report"]
# The client acts on its own time; this bound on every wait only keeps a
# broken client from hanging the suite.
LIMIT = 60


def no_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Client:
    def __init__(self, program, env, stderr_path):
        self.stderr_path = stderr_path
        with open(stderr_path, "wb") as err:
            self.proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err, preexec_fn=no_core_dumps)

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def lines(self, prefix):
        return [l for l in self.stderr().splitlines() if l.startswith(prefix)]

    def wait_line(self, prefix):
        return wait_until(lambda: self.lines(prefix), lambda: "a line %r (stderr: %s)" % (prefix, self.stderr()),
                          LIMIT)[0]

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class CrashTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.work = self.tmp.name
        for d in ("home", "data", "cache"):
            os.makedirs(os.path.join(self.work, d))
        self.folder = os.path.join(self.work, "data", "com.ostrel.mournvale", "crash-reports")
        self.ca, cert, key = make_certificates(self.work)
        self.answers = []  # what the crash endpoint answers, in turn; 200 once they run out
        self.host = UpdateHost({LATEST: (204, b""), CRASH_PATH: self.crash_endpoint}, cert, key)
        self.addCleanup(self.host.close)
        self.site = Site(PAGE, every_path=True)
        self.addCleanup(self.site.close)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.end()

    def crash_endpoint(self, request, seen):
        status, headers = self.answers[seen - 1] if seen <= len(self.answers) else (200, ())
        return status, b"", None, headers

    def start(self, program=None):
        env = dict(os.environ, HOME=os.path.join(self.work, "home"), XDG_DATA_HOME=os.path.join(self.work, "data"),
                   XDG_CACHE_HOME=os.path.join(self.work, "cache"), SSL_CERT_FILE=self.ca)
        c = Client(program or ARGS.client, env, os.path.join(self.work, "stderr-%d" % len(self.clients)))
        self.clients.append(c)
        return c

    def records(self):
        if not os.path.isdir(self.folder):
            return []
        return sorted(n for n in os.listdir(self.folder) if n.endswith(".json"))

    def read_record(self, name):
        with open(os.path.join(self.folder, name)) as f:
            return f.read()

    def game_loads(self, count):
        return self.site.wait(lambda: len(self.site.reports_with("script")) >= count, LIMIT)

    def crash_client(self, number=signal.SIGSEGV, program=None):
        """Starts the client, and once its window shows sends it `number`;
        returns how it ended."""
        before = len(self.records())
        c = self.start(program)
        find_window(c.proc.pid, LIMIT, diagnosis=c.stderr)
        os.kill(c.proc.pid, number)
        status = c.proc.wait(LIMIT)
        wait_until(lambda: len(self.records()) > before or len(self.records()) >= 10, "the crash's record", LIMIT)
        return status

    # --- the bar, over the accessibility bus ---

    def bar(self, c):
        shown = subprocess.run([ARGS.dialogs, "bar", str(c.proc.pid)], capture_output=True, text=True)
        if shown.returncode != 0:
            return None
        found = {"bar": None, "text": [], "button": [], "report": []}
        for line in shown.stdout.splitlines():
            kind, _, value = line.partition(" ")
            if kind == "bar":
                found["bar"] = value
            elif kind in found:
                found[kind].append(value)
        return found

    def wait_bar(self, c, text):
        def shown():
            found = self.bar(c)
            return found if found and found["bar"] == "shown" and text in found["text"] else None

        return wait_until(shown, lambda: "the bar with %r (it reads %s; stderr: %s)" % (text, self.bar(c), c.stderr()),
                          LIMIT)

    def press(self, c, button):
        pressed = subprocess.run([ARGS.dialogs, "press", str(c.proc.pid), button], capture_output=True, text=True)
        self.assertEqual(pressed.returncode, 0, "no button %r to press" % button)

    def screenshot(self, name):
        subprocess.run(["import", "-window", "root", os.path.join(ARGS.artifacts, name)], check=True)

    # --- the tests ---

    def test_crashes_write_one_private_record_each(self):
        readelf = subprocess.run(["readelf", "-n", ARGS.client], capture_output=True, text=True, check=True).stdout
        build_id = readelf.split("Build ID: ", 1)[1].split()[0]
        for number in (signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(signal=number.name):
                before = self.records()
                status = self.crash_client(number)
                self.assertEqual(status, -number, "the client did not die of its signal")
                new = [n for n in self.records() if n not in before]
                self.assertEqual(len(new), 1, self.records())
                self.assertRegex(new[0], r"^client-\d+-\d+\.json$")
                path = os.path.join(self.folder, new[0])
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                text = self.read_record(new[0])
                record = json.loads(text)
                self.assertEqual((record["kind"], record["signal"], record["signal_name"]),
                                 ("client", number, number.name))
                self.assertEqual(record["modules"][0][:2], [os.path.basename(ARGS.client), build_id])
                self.assertGreater(len(record["frames"]), 0)
                self.assertEqual(record["client"]["version"], "0.1.5")
                self.assertTrue(record["gtk"].startswith("3.") and record["webkitgtk"].startswith("2."))
                # No home, no data directory, no user, no page.
                for private in (self.work, os.path.join(self.work, "home"), "/home/", ORIGIN, "127.0.0.1"):
                    self.assertNotIn(private, text)
                for module in record["modules"]:
                    self.assertNotIn("/", module[0])

    def test_killed_web_process_is_recorded(self):
        c = self.start()
        self.assertTrue(self.game_loads(1))
        victims = web_processes(c.proc.pid)
        self.assertTrue(victims, "no web process")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        # The client's recovery still reloads the game.
        self.assertTrue(self.game_loads(2), "the game did not load again")
        self.assertIsNone(c.proc.poll())
        names = wait_until(lambda: self.records(), "the page's record", LIMIT)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^page-\d+-\d+-1\.json$")
        record = json.loads(self.read_record(names[0]))
        self.assertEqual((record["kind"], record["reason"], record["origin"], record["count"]),
                         ("page", "crashed", ORIGIN, 1))
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, names[0])).st_mode), 0o600)
        self.assertEqual(c.lines("web content process"), ["web content process ended: crashed; reloading the page"])

    def test_dont_send_deletes_the_record(self):
        self.assertEqual(self.crash_client(), -signal.SIGSEGV)
        [name] = self.records()
        record = self.read_record(name)
        c = self.start()
        bar = self.wait_bar(c, CLIENT_CRASHED)
        self.assertEqual(sorted(bar["button"]), QUESTION_BUTTONS)
        self.assertEqual(bar["report"], [], "the report shows before it was asked for")
        self.press(c, "Show report")
        bar = self.wait_bar(c, CLIENT_CRASHED)
        wait_until(lambda: self.bar(c)["report"], "the report in the bar", LIMIT)
        # Exactly what "Send" would send: the record, as kept, in a list.
        self.assertEqual(self.bar(c)["report"], ["[" + record + "]"])
        self.assertIn("Hide report", self.bar(c)["button"])
        self.screenshot("crash-bar.png")
        self.press(c, "Don't send")
        c.wait_line("crash reports deleted unsent")
        self.assertEqual(self.records(), [])
        self.assertEqual(self.host.posts, [])
        self.assertNotEqual(self.bar(c)["bar"], "shown")

    def test_send_posts_the_record_once(self):
        self.assertEqual(self.crash_client(), -signal.SIGSEGV)
        [name] = self.records()
        record = self.read_record(name)
        c = self.start()
        self.wait_bar(c, CLIENT_CRASHED)
        self.press(c, "Send")
        self.assertEqual(c.wait_line("crash report upload: "), "crash report upload: accepted (200)")
        self.assertEqual(len(self.host.posts), 1)
        path, headers, body = self.host.posts[0]
        self.assertEqual(path, CRASH_PATH)
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertEqual(body.decode(), "[" + record + "]")
        self.assertEqual(self.records(), [])
        c.end()

        # Another crash within the hour: kept, not asked about, not sent.
        self.assertEqual(self.crash_client(), -signal.SIGSEGV)
        c = self.start()
        self.assertRegex(c.wait_line("crash reports kept: "),
                         r"^crash reports kept: the next upload is allowed in 3[0-9]{3} s$")
        self.assertEqual(len(self.host.posts), 1)
        self.assertEqual(len(self.records()), 1)
        self.assertNotEqual((self.bar(c) or {}).get("bar"), "shown")

    def test_retry_after_holds_and_always_send_is_revocable(self):
        self.answers = [(429, [("Retry-After", "3600")])]
        self.assertEqual(self.crash_client(), -signal.SIGSEGV)
        c = self.start()
        self.wait_bar(c, CLIENT_CRASHED)
        self.press(c, "Always send")
        self.assertEqual(c.wait_line("crash report upload: "),
                         "crash report upload: the host asks to wait 3600 s (429)")
        self.assertEqual(len(self.host.posts), 1)
        self.assertEqual(len(self.records()), 1, "the record went although the host did not take it")
        always = os.path.join(self.work, "data", "com.ostrel.mournvale", "crash-reports-always-send")
        self.assertTrue(os.path.isfile(always))
        c.end()

        # The next start keeps to the host's hour, and says that reports go
        # without asking, with "Stop sending".
        c = self.start()
        self.assertRegex(c.wait_line("crash reports kept: "), r"allowed in 3[0-9]{3} s$")
        bar = self.wait_bar(c, "Reports of crashes are sent without asking, as you chose.")
        self.assertEqual(sorted(bar["button"]), ["Close", "Stop sending"])
        self.screenshot("crash-bar-always-send.png")
        self.press(c, "Stop sending")
        c.wait_line("crash reports: sent only when the player agrees")
        self.assertFalse(os.path.exists(always))
        self.assertEqual(len(self.host.posts), 1)

    def test_twelve_crashes_keep_ten_and_no_endpoint_asks_nothing(self):
        for _ in range(12):
            self.assertEqual(self.crash_client(program=ARGS.client_without_endpoint), -signal.SIGSEGV)
            self.assertLessEqual(len(self.records()), 10)
        self.assertEqual(len(self.records()), 10)
        # A start keeps room for the record of its own crash: nine stay,
        # and ten once it crashes too.
        c = self.start(ARGS.client_without_endpoint)
        self.assertEqual(c.wait_line("crash reports kept"),
                         "crash reports kept, never sent: this build has no crash endpoint (9 records)")
        self.assertTrue(self.game_loads(1))
        self.assertIsNone(self.bar(c), "a bar was shown")
        self.assertEqual(self.host.posts, [])
        self.assertEqual(len(self.records()), 9)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--client-without-endpoint", required=True)
    parser.add_argument("--dialogs", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.client = os.path.realpath(ARGS.client)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
