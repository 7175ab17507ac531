#!/usr/bin/env python3
"""The client updates itself end to end.

A copy of the test client, marked as an AppImage, runs under the test's X
display against a local HTTPS update host on 127.0.0.1:47802 whose
certificate comes from a CA made here with openssl. The release is a gzip
tar holding a new "AppImage" (a script that records its arguments), signed
with the minisign CLI and the test release key.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import UPDATE_PORT as PORT, UpdateHost, wait_for, windows  # noqa: E402
from test_ca import make_certificates  # noqa: E402

ARGS = None
ENDPOINT = "https://127.0.0.1:%d/desktop/latest.json" % PORT
RELEASE_PATH = "/releases/Mournvale-0.2.0.tar.gz"
MARKER_RPM = b"__KESTREL_BUNDLE_TYPE_VAR_RPM"
MARKER_APP = b"__KESTREL_BUNDLE_TYPE_VAR_APP"
CLIENT_ARGS = ["--alpha", "two words", ""]
FAILURE_PREFIX = "update check failed: "


def run(*cmd, cwd=None):
    subprocess.run(cmd, cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


# The client acts on its own time; this bound on every wait only keeps a
# broken client from hanging the suite.
LIMIT = 90


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


class UpdateEndToEnd(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="mv-e2e-update-")
        self.addCleanup(shutil.rmtree, self.work, True)
        for d in ("app", "home", "cache", "data", "tmp", "stage/dist"):
            os.makedirs(os.path.join(self.work, d))
        _, self.cert, self.key = make_certificates(self.work)
        self.record = os.path.join(self.work, "record")
        self.appimage = os.path.join(self.work, "app", "Mournvale.AppImage")
        client = read(ARGS.client)
        self.assertEqual(client.count(MARKER_RPM), 1)
        with open(self.appimage, "wb") as f:
            f.write(client.replace(MARKER_RPM, MARKER_APP))
        os.chmod(self.appimage, 0o755)
        self.original = read(self.appimage)
        self.new_program = ("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s.part' && mv '%s.part' '%s'\n"
                            % (self.record, self.record, self.record)).encode()
        self.host = None
        self.gate = None
        self.process = None

    def tearDown(self):
        if self.gate:
            self.gate.set()
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.host:
            self.host.close()

    def release(self, mode=0o755, trusted_comment=None, legacy=False):
        """The release archive (its AppImage entry with `mode`) and its
        signature text for the manifest (over the archive's digest, or over
        the archive itself when `legacy`)."""
        new = os.path.join(self.work, "stage", "dist", "Mournvale.AppImage")
        with open(new, "wb") as f:
            f.write(self.new_program)
        os.chmod(new, mode)
        archive = os.path.join(self.work, "release.tar.gz")
        run("tar", "-C", os.path.join(self.work, "stage"), "-czf", archive, "dist/Mournvale.AppImage")
        comment = ["-t", trusted_comment] if trusted_comment else []
        comment += ["-l"] if legacy else []
        run("minisign", "-S", "-s", os.path.join(ARGS.fixtures, "test-release.key"), "-m", archive,
            "-x", archive + ".minisig", *comment)
        return read(archive), base64.b64encode(read(archive + ".minisig")).decode()

    def serve(self, release, signature, gate=None):
        """The manifest offering `release`, and the release, held back until
        `gate` is set when one is given."""
        manifest = {
            "version": "0.2.0",
            "notes": "A newer release",
            "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64-appimage": {"url": "https://127.0.0.1:%d%s" % (PORT, RELEASE_PATH),
                                                    "signature": signature}},
        }

        def held_release(request, seen):
            gate.wait(LIMIT)
            return 200, release

        self.gate = gate
        self.host = UpdateHost({"/desktop/latest.json": (200, json.dumps(manifest).encode()),
                                RELEASE_PATH: held_release if gate else (200, release)}, self.cert, self.key)

    def start_client(self, **extra_env):
        env = dict(os.environ)
        env.update(APPIMAGE=self.appimage, SSL_CERT_FILE=os.path.join(self.work, "ca.pem"),
                   HOME=os.path.join(self.work, "home"), XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                   XDG_DATA_HOME=os.path.join(self.work, "data"), TMPDIR=os.path.join(self.work, "tmp"), **extra_env)
        self.stdout_path = os.path.join(self.work, "stdout")
        self.stderr_path = os.path.join(self.work, "stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([self.appimage] + CLIENT_ARGS, env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, cwd=self.work)

    def visible_windows(self):
        return windows(self.process.pid)

    def failure_lines(self):
        return [l for l in read(self.stderr_path, "r").splitlines() if l.startswith(FAILURE_PREFIX)]

    def expect_one_failure_and_client_running(self, message):
        self.assertTrue(wait_for(lambda: self.failure_lines() or self.process.poll() is not None, LIMIT),
                        "no failure line")
        self.assertEqual(self.failure_lines(), [FAILURE_PREFIX + message])
        # The update task has ended; the client goes on with its window.
        self.assertIsNone(self.process.poll(), read(self.stderr_path, "r"))
        self.assertTrue(wait_for(lambda: len(self.visible_windows()) == 1, LIMIT), "the window is not shown")
        self.assertEqual(read(self.stdout_path), b"")
        self.assertEqual(read(self.appimage), self.original)
        self.assertFalse(os.path.exists(self.record))
        self.assertEqual(os.listdir(os.path.join(self.work, "tmp")), [])

    def test_installs_and_restarts_with_the_same_arguments(self):
        self.install_and_restart(*self.release(trusted_comment="timestamp:1\tfile:release.tar.gz\tversion:0.2.0"))
        self.assertEqual(os.stat(self.appimage).st_mode & 0o7777, 0o755)

    def test_release_signed_over_the_file_itself_installs(self):
        self.install_and_restart(*self.release(legacy=True))

    def test_entry_without_execute_bit_installs_a_program_that_starts(self):
        self.install_and_restart(*self.release(mode=0o644))
        self.assertEqual(os.stat(self.appimage).st_mode & 0o7777, 0o744)

    def install_and_restart(self, release, signature):
        # The release is held back until the window is up, so that the restart
        # has a window to close.
        gate = threading.Event()
        self.serve(release, signature, gate)
        self.start_client()
        self.assertTrue(wait_for(lambda: self.visible_windows() or self.process.poll() is not None, LIMIT))
        self.assertEqual(len(self.visible_windows()), 1, read(self.stderr_path, "r"))
        gate.set()
        self.assertEqual(self.process.wait(timeout=120), 0, read(self.stderr_path, "r"))
        self.assertTrue(wait_for(lambda: os.path.exists(self.record), LIMIT), "the new program did not start")
        self.assertEqual(read(self.record, "r"), "".join(a + "\n" for a in CLIENT_ARGS))
        self.assertEqual(read(self.appimage), self.new_program)
        self.assertEqual(self.failure_lines(), [])
        self.assertEqual(read(self.stdout_path), b"")
        self.assertEqual(os.listdir(os.path.join(self.work, "tmp")), [])  # the backup went with its directory
        # The download follows the check's answer.
        self.assertEqual([(path, headers.get("Accept")) for path, headers in self.host.requests],
                         [("/desktop/latest.json", "application/json"), (RELEASE_PATH, "application/octet-stream")])

    def test_unreachable_host_prints_one_line_and_keeps_running(self):
        self.start_client()
        self.expect_one_failure_and_client_running("error sending request for url (%s)" % ENDPOINT)

    def test_bad_signature_installs_nothing(self):
        release, signature = self.release()
        self.serve(release + b"\0", signature)
        self.start_client()
        self.expect_one_failure_and_client_running("The signature verification failed")
        self.assertEqual(self.host.paths(), ["/desktop/latest.json", RELEASE_PATH])


    def test_older_release_signed_as_such_installs_nothing(self):
        release, signature = self.release(trusted_comment="timestamp:1\tfile:release.tar.gz\tversion:0.1.4")
        self.serve(release, signature)
        self.start_client()
        self.expect_one_failure_and_client_running(
            "release refused: the signed version 0.1.4 is not the offered version 0.2.0")

    def test_deeply_nested_manifest_prints_one_line_and_keeps_running(self):
        # An unknown member nesting arrays 80,000 deep, followed by members
        # that make the object grow: the document reader refuses it, as it
        # refuses any body that is not JSON.
        deep = (b'{"extra":' + b"[" * 80000 + b"]" * 80000 +
                b',"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/x","signature":"c2ln"}}}')
        self.host = UpdateHost({"/desktop/latest.json": (200, deep)}, self.cert, self.key)
        self.start_client()
        self.expect_one_failure_and_client_running("error decoding response body for url (%s)" % ENDPOINT)

    def test_inside_a_flatpak_the_update_host_sees_no_request(self):
        # A newer release is on offer, as in the tests where it installs.
        self.serve(*self.release())
        self.start_client(FLATPAK_ID="com.ostrel.mournvale", MOURNVALE_STARTUP_TRACE="1")
        # With the start-up trace on, the client marks the point where the
        # check would have begun; nothing after it reaches the update host.
        stood_down = "update check left to the software centre"
        self.assertTrue(wait_for(lambda: stood_down in read(self.stderr_path, "r") or self.process.poll() is not None,
                                 LIMIT), "the update check was not left to the software centre")
        self.assertIsNone(self.process.poll(), read(self.stderr_path, "r"))
        self.assertEqual(self.host.requests, [])
        # No line about updates but the trace's own.
        self.assertEqual([l for l in read(self.stderr_path, "r").splitlines()
                          if "update" in l and not l.startswith("startup-trace ")], [])
        self.assertEqual(read(self.appimage), self.original)
        self.assertEqual(os.listdir(os.path.join(self.work, "tmp")), [])


SCENARIOS = {
    "installs": "test_installs_and_restarts_with_the_same_arguments",
    "installs_legacy_signature": "test_release_signed_over_the_file_itself_installs",
    "entry_without_execute_bit": "test_entry_without_execute_bit_installs_a_program_that_starts",
    "signed_older_version": "test_older_release_signed_as_such_installs_nothing",
    "unreachable": "test_unreachable_host_prints_one_line_and_keeps_running",
    "bad_signature": "test_bad_signature_installs_nothing",
    "deep_manifest": "test_deeply_nested_manifest_prints_one_line_and_keeps_running",
    "inside_flatpak": "test_inside_a_flatpak_the_update_host_sees_no_request",
}

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--client", required=True)
    parser.add_argument("--fixtures", required=True)
    ARGS = parser.parse_args()
    suite = unittest.TestSuite([UpdateEndToEnd(SCENARIOS[ARGS.scenario])])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
