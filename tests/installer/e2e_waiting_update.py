#!/usr/bin/env python3
"""An update never interrupts a game: once the player has played, a verified
release waits for them.

A copy of the test client, marked as installed from a .deb, runs on a private
X server with a window manager (tests/support/wm_display.py) against the
game's test site on 127.0.0.1:47801 and a local HTTPS update host on
127.0.0.1:47802 whose CA is made here with openssl. The release is a .deb of
the package mournvale 0.2.0 made with dpkg-deb and signed with the minisign
CLI and the test key. Stand-ins for pkexec, zenity, kdialog and sudo come
first on PATH: each records its arguments; pkexec exits with the status the
test wrote (0 when none) and, while the test holds it, waits before it does;
the others fail, as cancelled dialogs and a refused sudo do. The bar and the
start-up window are read and pressed over the accessibility bus
(mv_atspi_dialog); screenshots of what the player sees go to the build tree.

  played_game_waits_for_restart_now    progress after 2 s, then "ready"; no pkexec until "Restart now"
  kept_release_installs_at_next_start  closed with an update waiting; the next start installs it
                                       before the page's first request, with the update host down
  changed_kept_release_is_deleted      a kept file changed on disk: refused, deleted, one line
  refused_password_asks_again_next_start
  fullscreen_hides_the_bar
  controller_restarts_from_the_bar     with a game controller (tests/support/gamepad.py): the D-pad and
                                       the left stick move the bar's selection, A presses "Restart now"
  controller_closes_the_bar            B closes the bar
"""
import argparse
import base64
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import UPDATE_PORT, Site, UpdateHost, descendants, find_window, wait_until  # noqa: E402
import gamepad  # noqa: E402
from gamepad import ABS_HAT0X, ABS_X, BTN_EAST, BTN_SOUTH, EV_ABS, EV_KEY, STICK_MAX  # noqa: E402
from test_ca import make_certificates  # noqa: E402
from wm_display import Display  # noqa: E402

ARGS = None
LATEST = "/desktop/latest.json"
RELEASE_PATH = "/releases/mournvale_0.2.0-1_amd64.deb"
MARKER_RPM = b"__KESTREL_BUNDLE_TYPE_VAR_RPM"
MARKER_DEB = b"__KESTREL_BUNDLE_TYPE_VAR_DEB"
FAILURE = "update check failed: "
READY = "Mournvale 0.2.0 is ready"
UPDATING = "Updating Mournvale to 0.2.0\u2026"
# Where the download stops until the test lets it go on: this share of the release.
PAUSE_PERCENT = 45
# The game reports the keys it receives.
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Game</title></head>
<body style="margin:0;height:100vh;background:#335;color:#fff;font:32px sans-serif"><h1>The game</h1>
<script>document.addEventListener('keydown', function (e) {
  fetch('/report/key', {method: 'POST', body: JSON.stringify(e.key)});
});</script></body></html>"""
PAGE_RGB = ["51", "51", "85"]
# The client acts on its own time; this bound on every wait only keeps a
# broken client from hanging the suite.
LIMIT = 90

FAKE_PKEXEC = """#!/bin/sh
printf '%%s\\n' "$*" >> '%(work)s/pkexec.calls'
while [ -e '%(work)s/pkexec.hold' ] && [ ! -e '%(work)s/pkexec.go' ]; do sleep 0.1; done
exit "$(cat '%(work)s/pkexec.status' 2>/dev/null || echo 0)"
"""
FAKE_REFUSING = """#!/bin/sh
printf '%%s\\n' "$*" >> '%(work)s/%(name)s.calls'
exit 1
"""


def run(*cmd, cwd=None):
    subprocess.run(cmd, cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


class Client:
    """One start of the client copy, in a process group of its own that the
    relaunched client joins."""

    def __init__(self, test, env, pad=None):
        self.program = test.program
        self.stderr_path = os.path.join(test.work, "stderr-%d" % len(test.clients))
        command = pad.command(test.program) if pad else [test.program]
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err, cwd=test.work, start_new_session=True)

    def pid(self):
        """The client's process: the one started, or the one below the
        controller's helper."""
        if os.path.realpath("/proc/%d/exe" % self.proc.pid) == self.program:
            return self.proc.pid
        return wait_until(lambda: next((p for p in descendants(self.proc.pid)
                                        if os.path.realpath("/proc/%d/exe" % p) == self.program), None),
                          "the client below the controller's helper", LIMIT)

    def stderr(self):
        return read(self.stderr_path, "r")

    def failures(self):
        return [line for line in self.stderr().splitlines() if line.startswith(FAILURE)]

    def end(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


class WaitingUpdate(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="mv-e2e-waiting-")
        self.addCleanup(shutil.rmtree, self.work, True)
        for d in ("app", "bin", "home", "cache", "data", "config", "tmp", "package/DEBIAN", "package/usr/bin"):
            os.makedirs(os.path.join(self.work, d))
        self.clients = []
        self.gate = None
        self.host = None
        self.display = Display(self.work)
        self.addCleanup(self.display.close)
        self.site = Site(PAGE)
        self.addCleanup(self.site.close)
        self.ca, self.cert, self.key = make_certificates(self.work)
        self.program = os.path.join(self.work, "app", "mournvale-test")
        client = read(ARGS.client)
        self.assertEqual(client.count(MARKER_RPM), 1)
        with open(self.program, "wb") as f:
            f.write(client.replace(MARKER_RPM, MARKER_DEB))
        os.chmod(self.program, 0o755)
        self.write_tool("pkexec", FAKE_PKEXEC % {"work": self.work})
        for name in ("zenity", "kdialog", "sudo"):
            self.write_tool(name, FAKE_REFUSING % {"work": self.work, "name": name})
        self.release, self.signature = self.make_release()
        self.kept = os.path.join(self.work, "cache", "com.ostrel.mournvale", "update")

    def tearDown(self):
        if self.gate:
            self.gate.set()
        self.let_pkexec_go()
        for c in self.clients:
            c.end()
        if self.host:
            self.host.close()

    # --- the release, the host and the stand-ins ---

    def write_tool(self, name, text):
        path = os.path.join(self.work, "bin", name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def make_release(self):
        """The .deb of mournvale 0.2.0 and its signature text for the manifest."""
        package = os.path.join(self.work, "package")
        with open(os.path.join(package, "DEBIAN", "control"), "w") as f:
            f.write("Package: mournvale\nVersion: 0.2.0-1\nArchitecture: amd64\nMaintainer: Test <test@example.com>\n"
                    "Description: the test release\n")
        with open(os.path.join(package, "usr", "bin", "mournvale"), "w") as f:
            f.write("#!/bin/sh\n" + "# the new release\n" * 64)
        deb = os.path.join(self.work, "mournvale_0.2.0-1_amd64.deb")
        run("dpkg-deb", "--root-owner-group", "--build", package, deb)
        run("minisign", "-S", "-s", os.path.join(ARGS.fixtures, "test-release.key"), "-m", deb, "-x", deb + ".minisig",
            "-t", "timestamp:1\tfile:mournvale_0.2.0-1_amd64.deb\tversion:0.2.0")
        return read(deb), base64.b64encode(read(deb + ".minisig")).decode()

    def serve(self, gate=None, every_check=False):
        """The manifest offering 0.2.0 to the first check (later checks find
        nothing newer; with `every_check`, to every check), and the release;
        with `gate`, the release stops at PAUSE_PERCENT until the gate
        opens."""
        url = "https://127.0.0.1:%d%s" % (UPDATE_PORT, RELEASE_PATH)
        manifest = json.dumps({"version": "0.2.0", "platforms": {
            "linux-x86_64-deb": {"url": url, "signature": self.signature}}}).encode()
        self.pause_offset = -(-len(self.release) * PAUSE_PERCENT // 100)
        release = (200, self.release, (self.pause_offset, lambda: gate.wait(LIMIT))) if gate else (200, self.release)
        self.gate = gate
        self.host = UpdateHost({LATEST: lambda request, seen: (200, manifest) if seen == 1 or every_check else (204, b""),
                                RELEASE_PATH: release}, self.cert, self.key)

    def calls(self, tool="pkexec"):
        path = os.path.join(self.work, tool + ".calls")
        return read(path, "r").splitlines() if os.path.exists(path) else []

    def hold_pkexec(self):
        open(os.path.join(self.work, "pkexec.hold"), "w").close()

    def let_pkexec_go(self):
        open(os.path.join(self.work, "pkexec.go"), "w").close()

    # --- the client and what the player sees ---

    def start(self, pad=None):
        env = dict(os.environ, **self.display.env())
        env.update(PATH=os.path.join(self.work, "bin") + ":" + os.environ["PATH"], SSL_CERT_FILE=self.ca,
                   HOME=os.path.join(self.work, "home"), XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                   XDG_DATA_HOME=os.path.join(self.work, "data"), XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                   TMPDIR=os.path.join(self.work, "tmp"))
        c = Client(self, env, pad)
        self.clients.append(c)
        return c

    def window(self, c):
        return find_window(c.pid(), LIMIT, env=self.display.env(), diagnosis=c.stderr)

    def play(self, c):
        """The player clicks in the game once its page has loaded."""
        wid = self.window(c)
        wait_until(lambda: self.site.pages(), "the game's page", LIMIT)
        self.display.run("xdotool", "mousemove", "--window", wid, "600", "400", "click", "1")
        return wid

    def accessible(self, mode, c, *more):
        return subprocess.run([ARGS.dialogs, mode, str(c.pid()), *more], capture_output=True, text=True,
                              env=dict(os.environ, **self.display.env()))

    def read(self, mode, c):
        """The client's info bar ("bar") or dialog ("read") as the
        accessibility bus shows it, or None when it has none."""
        shown = self.accessible(mode, c)
        if shown.returncode != 0:
            return None
        found = {"bar": None, "title": None, "text": [], "button": []}
        for line in shown.stdout.splitlines():
            kind, _, value = line.partition(" ")
            if kind in ("bar", "title"):
                found[kind] = value
            elif kind in found:
                found[kind].append(value)
        return found

    def wait_bar(self, c, text, shown="shown"):
        def bar():
            found = self.read("bar", c)
            return found if found and found["bar"] == shown and text in found["text"] else None

        return wait_until(bar, lambda: "the bar %s with %r (it reads %s; stderr: %s)" % (
            shown, text, self.read("bar", c), c.stderr()), LIMIT)

    def shoot(self, name, wid=None):
        """A picture of the screen as the player sees it, once the game's
        page is painted again in window `wid`, when given (the bar changes
        the page's size)."""
        if wid:
            self.wait_painted(wid)
        path = os.path.join(ARGS.artifacts, name)
        self.display.run("import", "-window", "root", path)
        self.assertGreater(os.path.getsize(path), 1000)

    def wait_painted(self, wid):
        geometry = dict(line.split("=") for line in self.display.run(
            "xdotool", "getwindowgeometry", "--shell", wid).split())
        x = int(geometry["X"]) + int(geometry["WIDTH"]) // 2
        y = int(geometry["Y"]) + int(geometry["HEIGHT"]) // 4
        pixel = lambda: self.display.run(ARGS.helper, "pixel", str(x), str(y)).split()
        wait_until(lambda: pixel() == PAGE_RGB, lambda: "the game's page painted at %d,%d (%s; %s)" % (
            x, y, pixel(), geometry), LIMIT)

    def bar_pixels(self, wid):
        """The pixels of window `wid` above the game's page (the bar), as the
        X server shows them; the page's own scroll bar fades in and out on
        its own time."""
        ppm = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"],
                             env=dict(os.environ, **self.display.env()), capture_output=True, check=True).stdout
        magic, width, height, _, data = ppm.split(maxsplit=4)
        self.assertEqual(magic, b"P6")
        width, height, page = int(width), int(height), bytes(int(v) for v in PAGE_RGB)
        middle = lambda y: 3 * (y * width + width // 2)
        top = next((y for y in range(height) if data[middle(y):middle(y) + 3] == page), 0)
        self.assertGreater(top, 0, "no bar above the page")
        return data[:3 * width * top]

    def ready_with_controller(self):
        """A client with the emulated controller plugged in, played, showing
        the release "ready" in its bar; the page painted below it."""
        self.pad = gamepad.Gamepad(ARGS.gamepad)
        self.addCleanup(self.pad.close)
        self.serve()
        c = self.start(self.pad)
        wid = self.play(c)
        self.assertEqual(sorted(self.wait_bar(c, READY)["button"]), ["Close", "Restart now"])
        self.wait_painted(wid)
        return c, wid

    def tap(self, event_type, code, value):
        """The controller's control pushed, then let go."""
        self.pad.send((event_type, code, value))
        self.pad.send((event_type, code, 0))

    def keep_a_release(self):
        """A run in which the player played and closed the game with the
        release waiting; the update host is gone afterwards."""
        self.serve()
        c = self.start()
        wid = self.play(c)
        self.wait_bar(c, READY)
        self.display.run(ARGS.helper, "close", wid)
        self.assertEqual(c.proc.wait(LIMIT), 0, c.stderr())
        self.assertEqual(self.calls(), [])
        self.host.close()
        self.host = None
        self.site.clear()

    def assert_kept(self):
        self.assertEqual(stat.S_IMODE(os.stat(self.kept).st_mode), 0o700)
        self.assertEqual(sorted(os.listdir(self.kept)), ["release", "release.json"])
        self.assertEqual(read(os.path.join(self.kept, "release")), self.release)

    # --- the scenarios ---

    def test_played_game_waits_for_restart_now(self):
        self.serve(threading.Event())
        c = self.start()
        wid = self.play(c)
        # The download has run for 2 s and stopped part-way: its progress shows.
        percent = self.pause_offset * 100 // len(self.release)
        self.assertEqual(percent, PAUSE_PERCENT)
        bar = self.wait_bar(c, "Downloading Mournvale 0.2.0\u2026 %d %%" % percent)
        self.assertEqual(bar["button"], ["Close"])
        self.shoot("update-bar-downloading.png", wid)
        self.gate.set()
        bar = self.wait_bar(c, READY)
        self.assertEqual(sorted(bar["button"]), ["Close", "Restart now"])
        self.shoot("update-bar-ready.png", wid)
        # The bar has not taken the keyboard from the game.
        self.display.run("xdotool", "key", "a")
        self.assertEqual(self.site.report("key", LIMIT, c.stderr), "a")
        # Neither a password prompt nor a relaunch while the player plays.
        self.assertEqual(self.calls(), [])
        self.assertIsNone(c.proc.poll())
        self.assert_kept()
        self.assertEqual(os.listdir(os.path.join(self.work, "tmp")), [])

        self.site.clear()
        self.assertEqual(self.accessible("press", c, "Restart now").returncode, 0)
        wait_until(lambda: self.calls(), "pkexec", LIMIT)
        tool, option, package = self.calls()[0].split(" ")
        self.assertEqual((tool, option, os.path.basename(package)), ("dpkg", "-i", "package.deb"))
        self.assertEqual(c.proc.wait(LIMIT), 0, c.stderr())
        wait_until(lambda: self.site.pages(), "the relaunched client's page", LIMIT)
        self.assertFalse(os.path.exists(self.kept))
        self.assertEqual(c.failures(), [])

    def test_kept_release_installs_at_next_start_before_the_page(self):
        self.keep_a_release()
        self.assert_kept()
        self.hold_pkexec()
        c = self.start()
        wait_until(lambda: self.calls(), "pkexec at the start", LIMIT)
        shown = wait_until(lambda: self.read("read", c), lambda: "the start-up window (%s)" % c.stderr(), LIMIT)
        self.assertEqual((shown["title"], shown["text"]), ("Updating Mournvale", [UPDATING]))
        self.shoot("update-start-window.png")
        # The game's page waits for the installation.
        self.assertEqual(self.site.pages(), [])
        self.let_pkexec_go()
        self.assertEqual(c.proc.wait(LIMIT), 0, c.stderr())
        wait_until(lambda: self.site.pages(), "the relaunched client's page", LIMIT)
        self.assertEqual(len(self.calls()), 1)
        self.assertFalse(os.path.exists(self.kept))
        # The relaunched client's check finds no update host; nothing else fails.
        self.assertEqual([l for l in c.failures() if "error sending request" not in l], [])

    def test_changed_kept_release_is_deleted_with_one_line(self):
        self.keep_a_release()
        with open(os.path.join(self.kept, "release"), "ab") as f:
            f.write(b"\0")
        c = self.start()
        wait_until(lambda: self.site.pages(), "the game's page", LIMIT)
        self.assertEqual([l for l in c.failures() if "kept" in l],
                         [FAILURE + "the release kept in %s was deleted: The signature verification failed" %
                          self.kept])
        self.assertFalse(os.path.exists(self.kept))
        self.assertEqual(self.calls(), [])
        self.assertIsNone(c.proc.poll())

    def test_refused_password_starts_the_game_and_asks_again_at_the_next_start(self):
        self.keep_a_release()
        with open(os.path.join(self.work, "pkexec.status"), "w") as f:
            f.write("126\n")
        # Offering the kept version again: to the question asked before the
        # kept release installs, and to the check once the game has opened.
        self.serve(every_check=True)
        c = self.start()
        wid = self.window(c)
        wait_until(lambda: self.site.pages(), "the game's page", LIMIT)
        self.assertEqual(len(self.calls()), 1)
        self.assertIn(FAILURE + "Failed to install package", c.failures())
        # Not asked again at this start, although the player has not played:
        # the kept release waits in the bar, and is not downloaded again.
        self.wait_bar(c, READY)
        self.assertEqual(len(self.calls()), 1)
        self.assertEqual(self.host.paths(), [LATEST, LATEST])
        self.assert_kept()
        self.display.run(ARGS.helper, "close", wid)
        self.assertEqual(c.proc.wait(LIMIT), 0, c.stderr())
        # The next start asks again.
        c = self.start()
        wait_until(lambda: len(self.calls()) == 2, "pkexec at the next start", LIMIT)
        wait_until(lambda: FAILURE + "Failed to install package" in c.failures(), "the failure line", LIMIT)
        self.assert_kept()

    def test_fullscreen_hides_the_bar_until_fullscreen_ends(self):
        self.serve(threading.Event())
        c = self.start()
        wid = self.play(c)
        self.display.run("xdotool", "key", "F11")
        wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in self.display.run("xprop", "-id", wid, "_NET_WM_STATE"),
                   "fullscreen", LIMIT)
        self.gate.set()
        # The release is ready while the window is fullscreen: no bar.
        self.wait_bar(c, READY, shown="hidden")
        self.shoot("update-bar-fullscreen.png", wid)
        self.display.run("xdotool", "key", "F11")
        self.wait_bar(c, READY)
        self.shoot("update-bar-after-fullscreen.png", wid)
        self.assertEqual(self.calls(), [])

    def test_controller_moves_the_selection_and_presses_restart_now(self):
        c, wid = self.ready_with_controller()
        # Nothing is selected until the player moves the selection; each
        # step below shows a bar the player has not seen at an earlier step.
        none = self.bar_pixels(wid)
        self.tap(EV_ABS, ABS_HAT0X, 1)
        first = wait_until(lambda: next((p for p in [self.bar_pixels(wid)] if p != none), None),
                           "D-pad right to select the first button", LIMIT)
        self.tap(EV_ABS, ABS_X, STICK_MAX)
        wait_until(lambda: self.bar_pixels(wid) not in (none, first), "the left stick to select the next button",
                   LIMIT)
        self.shoot("update-bar-controller.png")
        # Back on "Restart now": the picture with it selected comes back.
        self.tap(EV_ABS, ABS_HAT0X, -1)
        wait_until(lambda: self.bar_pixels(wid) == first, "D-pad left to select the first button again", LIMIT)
        self.assertEqual(self.calls(), [])
        # The bar keeps no keyboard: keys still reach the game.
        self.display.run("xdotool", "key", "a")
        self.assertEqual(self.site.report("key", LIMIT, c.stderr), "a")

        self.site.clear()
        self.tap(EV_KEY, BTN_SOUTH, 1)
        wait_until(lambda: self.calls(), "pkexec", LIMIT)
        tool, option, package = self.calls()[0].split(" ")
        self.assertEqual((tool, option, os.path.basename(package)), ("dpkg", "-i", "package.deb"))
        self.assertEqual(c.proc.wait(LIMIT), 0, c.stderr())
        wait_until(lambda: self.site.pages(), "the relaunched client's page", LIMIT)
        self.assertFalse(os.path.exists(self.kept))
        self.assertEqual(c.failures(), [])

    def test_controller_b_closes_the_bar(self):
        c, wid = self.ready_with_controller()
        self.tap(EV_KEY, BTN_EAST, 1)
        self.wait_bar(c, READY, shown="hidden")
        self.assertEqual(self.calls(), [])
        self.assertIsNone(c.proc.poll())
        self.assert_kept()


SCENARIOS = {
    "played_game_waits_for_restart_now": "test_played_game_waits_for_restart_now",
    "kept_release_installs_at_next_start": "test_kept_release_installs_at_next_start_before_the_page",
    "changed_kept_release_is_deleted": "test_changed_kept_release_is_deleted_with_one_line",
    "refused_password_asks_again_next_start":
        "test_refused_password_starts_the_game_and_asks_again_at_the_next_start",
    "fullscreen_hides_the_bar": "test_fullscreen_hides_the_bar_until_fullscreen_ends",
    "controller_restarts_from_the_bar": "test_controller_moves_the_selection_and_presses_restart_now",
    "controller_closes_the_bar": "test_controller_b_closes_the_bar",
}

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--client", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--dialogs", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--gamepad", help="the emulated controller's helper (mv_gamepad)")
    ARGS = parser.parse_args()
    suite = unittest.TestSuite([WaitingUpdate(SCENARIOS[ARGS.scenario])])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
