"""Tests of tools/release against the real minisign CLI.

Environment: RELEASE_TOOL (path of tools/release), FIXTURES (tests/fixtures).
"""

import base64
import datetime
import json
import os
import re
import subprocess
import tempfile
import unittest

TOOL = os.environ["RELEASE_TOOL"]
FIXTURES = os.environ["FIXTURES"]
KEY = os.path.join(FIXTURES, "test-release.key")
PUB = os.path.join(FIXTURES, "test-release.pub")
PUBKEY = os.path.join(FIXTURES, "test-release.pubkey")
PRODUCTION_PUBKEY = os.path.join(os.path.dirname(FIXTURES), os.pardir, "keys", "release.pubkey")
BASE_URL = "https://127.0.0.1:47802/desktop/"
RFC3339_UTC = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")

# Files that start like the real package kinds; the client checks only the
# leading bytes before it hands a file to the package manager.
RPM_BYTES = bytes.fromhex("edabeedb") + b"\x03\x00" + b"r" * 200
DEB_BYTES = b"!<arch>\ndebian-binary   1342943816  0     0     100644  4         `\n2.0\n"
APPIMAGE_BYTES = b"\x7fELF" + b"a" * 100


class ReleaseToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.out = os.path.join(self.root, "publish")
        self.rpm = self.write("mournvale-1.0.0-1.x86_64.rpm", RPM_BYTES)
        self.deb = self.write("mournvale_1.0.0-1_amd64.deb", DEB_BYTES)
        self.appimage = self.write("mournvale_1.0.0_amd64.AppImage", APPIMAGE_BYTES)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, data):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def release(self, *packages, version="1.0.0", key=KEY, pubkey=PUBKEY, base_url=BASE_URL, extra=()):
        command = [TOOL, "--version", version, "--notes", "Faster loading.\nFixed the map.",
                   "--key", key, "--pubkey", pubkey, "--base-url", base_url, "--out", self.out, *extra, *packages]
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)

    def manifest(self):
        with open(os.path.join(self.out, "latest.json"), encoding="utf-8") as f:
            return json.load(f)

    def assert_refused(self, result, message):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(message, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.out, "latest.json")))

    def test_signs_every_package_and_writes_the_manifest(self):
        result = self.release(self.rpm, self.deb, self.appimage, version="1.2.0-rc.1+build.7")
        self.assertEqual(result.returncode, 0, result.stderr)
        manifest = self.manifest()
        self.assertEqual(list(manifest), ["version", "notes", "pub_date", "platforms"])
        self.assertEqual(manifest["version"], "1.2.0-rc.1+build.7")
        self.assertEqual(manifest["notes"], "Faster loading.\nFixed the map.")
        self.assertRegex(manifest["pub_date"], RFC3339_UTC)
        published = datetime.datetime.strptime(manifest["pub_date"], "%Y-%m-%dT%H:%M:%SZ")
        self.assertLess(abs((datetime.datetime.utcnow() - published).total_seconds()), 600)
        expected = {"linux-x86_64-rpm": self.rpm, "linux-x86_64-deb": self.deb, "linux-x86_64": self.appimage}
        self.assertEqual(set(manifest["platforms"]), set(expected))
        for platform, package in expected.items():
            with self.subTest(platform=platform):
                entry = manifest["platforms"][platform]
                name = os.path.basename(package)
                self.assertEqual(entry["url"], BASE_URL + name)
                sig = base64.b64decode(entry["signature"], validate=True)
                with open(os.path.join(self.out, name + ".sig"), "rb") as f:
                    self.assertEqual(sig, f.read())
                # Pre-hashed form: the signature line starts with the algorithm "ED".
                self.assertEqual(base64.b64decode(sig.splitlines()[1])[:2], b"ED")
                # The signed trusted comment names the release version.
                comment = sig.decode().splitlines()[2]
                self.assertRegex(comment, r"^trusted comment: timestamp:\d+\tfile:" + re.escape(name) +
                                 r"\thashed\tversion:1\.2\.0-rc\.1\+build\.7$")
                verified = subprocess.run(["minisign", "-V", "-H", "-p", PUB, "-m", package,
                                           "-x", os.path.join(self.out, name + ".sig")], capture_output=True)
                self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertEqual(sorted(os.listdir(self.out)),
                         sorted(["latest.json"] + [os.path.basename(p) + ".sig" for p in expected.values()]))

    def test_base_url_gets_one_slash_and_names_are_encoded(self):
        rpm = self.write("mournvale 1.0.0.x86_64.rpm", RPM_BYTES)
        result = self.release(rpm, base_url="https://updates.example.org/desktop")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.manifest()["platforms"]["linux-x86_64-rpm"]["url"],
                         "https://updates.example.org/desktop/mournvale%201.0.0.x86_64.rpm")

    def test_refuses_versions_that_are_not_semver(self):
        for version in ["1.2", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                        "1.2.3 ", ""]:
            with self.subTest(version=version):
                self.assert_refused(self.release(self.rpm, version=version), "is not a SemVer 2.0 version")

    def test_refuses_keys_it_cannot_use(self):
        garbage = self.write("garbage.key", b"untrusted comment: nothing\nnot base64 at all\n")
        cases = [
            (os.path.join(self.root, "missing.key"), "cannot read the secret key"),
            (PUB, "is not a minisign secret key"),
            (garbage, "is not a minisign secret key"),
        ]
        for key, message in cases:
            with self.subTest(key=key):
                self.assert_refused(self.release(self.rpm, key=key), message)

    def test_refuses_a_key_the_clients_do_not_trust(self):
        self.assert_refused(self.release(self.rpm, pubkey=PRODUCTION_PUBKEY),
                            "does not verify with the clients' public key")

    def test_refuses_packages_it_cannot_publish(self):
        cases = [
            ([os.path.join(self.root, "missing.rpm")], "cannot read the package"),
            ([self.write("notes.rpm", b"plain text, not a package")], "is not a .rpm package"),
            ([self.write("mournvale.deb", RPM_BYTES)], "is not a .deb package"),
            ([self.write("mournvale.zip", b"PK")], "unknown package kind"),
            ([self.rpm, self.write("second.rpm", RPM_BYTES)], "two packages for linux-x86_64-rpm"),
        ]
        for packages, message in cases:
            with self.subTest(packages=packages):
                self.assert_refused(self.release(*packages), message)
        self.assertFalse(os.path.exists(os.path.join(self.out, "mournvale-1.0.0-1.x86_64.rpm.sig")))

    def test_failed_run_leaves_the_published_manifest_untouched(self):
        os.makedirs(self.out)
        old = os.path.join(self.out, "latest.json")
        with open(old, "w") as f:
            f.write('{"version": "0.9.0"}\n')
        # Fails after minisign has signed a package: the signature does not
        # verify with the key the clients were built with.
        result = self.release(self.rpm, self.deb, pubkey=PRODUCTION_PUBKEY)
        self.assertEqual(result.returncode, 1)
        self.assertIn("does not verify", result.stderr)
        with open(old) as f:
            self.assertEqual(f.read(), '{"version": "0.9.0"}\n')
        self.assertEqual(os.listdir(self.out), ["latest.json"])

    def test_manifest_is_replaced_by_rename(self):
        self.assertEqual(self.release(self.rpm).returncode, 0)
        path = os.path.join(self.out, "latest.json")
        # A reader that opened the old manifest keeps reading the whole old file.
        with open(path, "rb") as reader:
            before = os.fstat(reader.fileno()).st_ino
            old_bytes = reader.read()
            reader.seek(0)
            self.assertEqual(self.release(self.rpm, version="1.0.1").returncode, 0)
            self.assertEqual(reader.read(), old_bytes)
        self.assertNotEqual(os.stat(path).st_ino, before)
        self.assertEqual(self.manifest()["version"], "1.0.1")
        self.assertEqual(oct(os.stat(path).st_mode & 0o777), oct(0o644))
        self.assertEqual(sorted(os.listdir(self.out)), ["latest.json", "mournvale-1.0.0-1.x86_64.rpm.sig"])

    def test_writes_the_rollout_and_the_minimum_version(self):
        result = self.release(self.rpm, extra=["--rollout-percent", "12.5", "--rollout-hours", "72",
                                               "--minimum-version", "0.9.0"])
        self.assertEqual(result.returncode, 0, result.stderr)
        manifest = self.manifest()
        self.assertEqual(manifest["rollout"], {"start": manifest["pub_date"], "percent": 12.5, "hours": 72})
        self.assertEqual(manifest["minimum_version"], "0.9.0")
        self.assertNotIn("halted", manifest)
        # A share that holds: no hours.
        result = self.release(self.rpm, extra=["--rollout-percent", "0.5"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.manifest()["rollout"], {"start": self.manifest()["pub_date"], "percent": 0.5})

    def test_refuses_a_rollout_or_minimum_it_cannot_write(self):
        cases = [
            (["--rollout-hours", "24"], "--rollout-hours needs --rollout-percent"),
            (["--rollout-percent", "100.5"], "--rollout-percent 100.5 is not from 0 to 100"),
            (["--rollout-percent", "-1"], "--rollout-percent -1 is not from 0 to 100"),
            (["--rollout-percent", "5", "--rollout-hours", "-3"], "--rollout-hours -3 is not a number of hours"),
            (["--minimum-version", "1.0"], "version '1.0' is not a SemVer 2.0 version"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                self.assert_refused(self.release(self.rpm, extra=extra), message)

    def halt(self, action, path):
        return subprocess.run([TOOL, action, path], stdin=subprocess.DEVNULL, capture_output=True, text=True)

    def test_halt_and_resume_change_only_that_member(self):
        self.assertEqual(self.release(self.rpm, self.deb).returncode, 0)
        path = os.path.join(self.out, "latest.json")
        with open(path, encoding="utf-8") as f:
            published = f.read()
        result = self.halt("--halt", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("halted 1.0.0", result.stderr)
        with open(path, encoding="utf-8") as f:
            halted = f.read()
        self.assertEqual(halted, published.replace("{\n", '{\n  "halted": true,\n', 1))
        self.assertEqual(self.halt("--resume", path).returncode, 0)
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), published.replace("{\n", '{\n  "halted": false,\n', 1))

    def test_halt_keeps_a_hand_written_manifest_as_it_was(self):
        path = os.path.join(self.root, "latest.json")
        text = ('{"version":"1.0.0", "notes": "a \\"halted\\": true } in the notes",\n'
                '   "halted" :false ,"platforms": {"linux-x86_64": {"url": "https://h/a", "signature": "s"}}}\n')
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        self.assertEqual(self.halt("--halt", path).returncode, 0)
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), text.replace('"halted" :false', '"halted" :true'))

    def test_halt_refuses_what_is_not_a_manifest(self):
        cases = [
            ("[1, 2]", "is not a release manifest"),
            ("{\"notes\": \"x\"}", "is not a release manifest (no version)"),
            ("{\"version\": \"1.0.0\", \"version\": \"1.0.1\"}", "gives the key 'version' twice"),
            ("{\"version\": ", "is not a JSON manifest"),
        ]
        path = os.path.join(self.root, "latest.json")
        for text, message in cases:
            with self.subTest(text=text):
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                result = self.halt("--halt", path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(f.read(), text)
        missing = self.halt("--halt", os.path.join(self.root, "absent.json"))
        self.assertEqual(missing.returncode, 1)
        self.assertIn("cannot read the manifest", missing.stderr)


if __name__ == "__main__":
    unittest.main()
