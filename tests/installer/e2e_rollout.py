#!/usr/bin/env python3
"""A release steered by its publisher, end to end: a halt that reaches a
release already kept, a minimum version, release notes in the bar, and a
client that is gentle with a busy update host.

The set-up is that of e2e_waiting_update.py (whose test case this one
extends): a copy of the test client marked as installed from a .deb, on a
private X server with a window manager, against the game's test site and a
local HTTPS update host whose CA is made here with openssl; the release is a
real .deb signed with the minisign CLI; stand-ins for pkexec and the
password tools record their calls.

  halt_after_download        a release kept, then halted: deleted at the next start with one
                             line, no pkexec, and the game opens
  slow_host_still_installs   a release kept; at the next start the host does not answer within
                             the limit: it installs as it always did
  second_start_takes_304     the second start sends If-None-Match and decides from the kept
                             manifest on a 304
  retry_after_holds_starts   a 503 with Retry-After: 600, then five starts without a request
  minimum_version_at_zero    offered at a 0 % rollout to an install below the minimum; the bar
                             says it is needed and has no close button
  notes_as_plain_text        the notes' first line in the bar, markup shown as text, the rest
                             behind "What's new"
"""
import argparse
import json
import os
import stat
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import e2e_waiting_update as waiting  # noqa: E402
from e2e import UPDATE_PORT, UpdateHost, wait_until  # noqa: E402
from e2e_waiting_update import LATEST, LIMIT, READY, RELEASE_PATH, WaitingUpdate  # noqa: E402

DECISION = "update check: "
NEEDED = "Update needed: Mournvale 0.2.0"
NOTES = "Faster loading with <b>bold</b> words\nFixed the map where <i>rivers</i> met."
NOTES_FIRST_LINE = "Faster loading with <b>bold</b> words"
NOT_YET = DECISION + "release 0.2.0 is rolling out to 0 % of installs, not this one yet: not offered"


class Rollout(WaitingUpdate):
    def manifest(self, **extra):
        url = "https://127.0.0.1:%d%s" % (UPDATE_PORT, RELEASE_PATH)
        manifest = {"version": "0.2.0", "platforms": {"linux-x86_64-deb": {"url": url, "signature": self.signature}}}
        manifest.update(extra)
        return json.dumps(manifest).encode()

    def host_answering(self, latest):
        """The update host with `latest` as the manifest's route."""
        self.host = UpdateHost({LATEST: latest, RELEASE_PATH: (200, self.release)}, self.cert, self.key)

    def decisions(self, c):
        return [line for line in c.stderr().splitlines() if line.startswith(DECISION)]

    def wait_decision(self, c, line):
        return wait_until(lambda: line in self.decisions(c), lambda: "the line %r (stderr: %s)" % (line, c.stderr()),
                          LIMIT)

    def game_opened(self, c):
        wait_until(lambda: self.site.pages(), lambda: "the game's page (stderr: %s)" % c.stderr(), LIMIT)

    def zero_percent(self):
        return {"start": "2026-01-01T00:00:00Z", "percent": 0}

    # --- the scenarios ---

    def test_halt_after_download_deletes_the_kept_release(self):
        self.keep_a_release()
        self.assert_kept()
        self.host_answering((200, self.manifest(halted=True)))
        c = self.start()
        self.game_opened(c)
        deleted = DECISION + "the release kept in %s was deleted: release 0.2.0 is halted by its publisher: " \
                             "not offered" % self.kept
        self.wait_decision(c, deleted)
        self.assertFalse(os.path.exists(self.kept))
        # The normal check then runs as usual and finds the release halted.
        self.wait_decision(c, DECISION + "release 0.2.0 is halted by its publisher: not offered")
        self.assertEqual([line for line in self.decisions(c) if "deleted" in line], [deleted])
        self.assertEqual(self.calls(), [])
        self.assertEqual(c.failures(), [])
        self.assertIsNone(c.proc.poll())

    def test_slow_host_at_start_still_installs(self):
        self.keep_a_release()
        gate = threading.Event()
        self.gate = gate
        def held(request, seen):
            gate.wait(LIMIT)
            return (200, self.manifest(halted=True))

        self.host_answering(held)
        c = self.start()
        wait_until(lambda: self.calls(), lambda: "pkexec at the start (stderr: %s)" % c.stderr(), LIMIT)
        tool, option, package = self.calls()[0].split(" ")
        self.assertEqual((tool, option, os.path.basename(package)), ("dpkg", "-i", "package.deb"))
        self.assertEqual(self.host.paths(), [LATEST], "the host was asked, and did not answer in time")
        gate.set()
        self.assertEqual(c.proc.wait(LIMIT), 0, c.stderr())
        self.assertFalse(os.path.exists(self.kept))

    def test_second_start_sends_if_none_match_and_takes_the_304(self):
        body = self.manifest(rollout=self.zero_percent())

        def latest(request, seen):
            if request.headers.get("If-None-Match") == '"r1"':
                return (304, b"", None, [("ETag", '"r1"')])
            return (200, body, None, [("ETag", '"r1"'), ("Cache-Control", "max-age=60")])

        self.host_answering(latest)
        for start in (1, 2):
            c = self.start()
            self.wait_decision(c, NOT_YET)
            self.assertEqual(c.failures(), [])
            c.end()
        first, second = self.host.requests
        self.assertEqual([first[0], second[0]], [LATEST, LATEST], "no query string is added")
        self.assertIsNone(first[1].get("If-None-Match"))
        self.assertEqual(second[1].get("If-None-Match"), '"r1"')
        kept = os.path.join(self.work, "cache", "com.ostrel.mournvale", "manifest.json")
        self.assertEqual(stat.S_IMODE(os.stat(kept).st_mode), 0o600)
        with open(kept) as f:
            self.assertEqual(json.load(f)["body"], body.decode())

    def test_retry_after_holds_the_next_five_starts(self):
        self.host_answering((503, b"busy", None, [("Retry-After", "600")]))
        c = self.start()
        self.wait_decision(c, DECISION + "the update host answered 503 with Retry-After: no update check for 600 s")
        c.end()
        for start in range(5):
            c = self.start()
            wait_until(lambda: any(line.startswith(DECISION + "the update host is not asked before ")
                                   for line in self.decisions(c)),
                       lambda: "the held check (stderr: %s)" % c.stderr(), LIMIT)
            c.end()
        self.assertEqual(self.host.paths(), [LATEST])

    def test_minimum_version_is_offered_at_zero_percent(self):
        self.host_answering((200, self.manifest(rollout=self.zero_percent(), minimum_version="0.2.0", notes=NOTES)))
        c = self.start()
        wid = self.play(c)
        bar = self.wait_bar(c, NEEDED)
        self.assertEqual(sorted(bar["button"]), ["Restart now", "What's new"], "no close button")
        self.wait_decision(c, DECISION + "release 0.2.0 is required: the running version is below the manifest's "
                                         "minimum version")
        self.shoot("update-bar-required.png", wid)
        # It never interrupts play: nothing is installed until the player asks.
        self.assertEqual(self.calls(), [])
        self.assert_kept()
        with open(os.path.join(self.kept, "release.json")) as f:
            self.assertEqual(json.load(f).get("required"), True)

    def test_notes_show_as_plain_text(self):
        self.host_answering((200, self.manifest(notes=NOTES)))
        c = self.start()
        wid = self.play(c)
        bar = self.wait_bar(c, READY)
        self.assertIn(NOTES_FIRST_LINE, bar["text"], "the first line, its markup shown as text")
        self.assertEqual(sorted(bar["button"]), ["Close", "Restart now", "What's new"])
        self.assertEqual(self.accessible("press", c, "What's new").returncode, 0)
        wait_until(lambda: "text " + NOTES in self.accessible("bar", c).stdout,
                   lambda: "the whole notes (the bar reads %s)" % self.accessible("bar", c).stdout, LIMIT)
        self.shoot("update-bar-notes.png", wid)
        self.assertEqual(self.calls(), [])


SCENARIOS = {
    "halt_after_download": "test_halt_after_download_deletes_the_kept_release",
    "slow_host_still_installs": "test_slow_host_at_start_still_installs",
    "second_start_takes_304": "test_second_start_sends_if_none_match_and_takes_the_304",
    "retry_after_holds_starts": "test_retry_after_holds_the_next_five_starts",
    "minimum_version_at_zero": "test_minimum_version_is_offered_at_zero_percent",
    "notes_as_plain_text": "test_notes_show_as_plain_text",
}

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--client", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--dialogs", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--artifacts", required=True)
    waiting.ARGS = parser.parse_args()
    suite = unittest.TestSuite([Rollout(SCENARIOS[waiting.ARGS.scenario])])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
