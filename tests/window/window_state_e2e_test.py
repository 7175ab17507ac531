#!/usr/bin/env python3
"""The real client under its own X server with a real window manager (jwm),
against the local test site of window_e2e_test: the window reopens as the
player left it, F11 toggles fullscreen, and a second start on the same data
directory brings the running client to the front. What the window manager
sees is read with xprop and xwininfo."""
import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import window_e2e_test as base
from window_e2e_test import GREEN
from e2e import MemoryGuard, wait_until, windows  # found through the path window_e2e_test sets
from wm_display import SCREEN, Display

ARGS = None
STATE_FILE = os.path.join("com.ostrel.mournvale", "window-state")
LOCK_FILE = os.path.join("com.ostrel.mournvale", "instance.lock")
# How long the window-state keeper waits for the geometry to stay put (see
# let_go), with room to spare.
SETTLE_SECONDS = 0.3

KEYS_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;width:100vw;height:100vh;background:#224">
<script>
// Reports are separate requests that may arrive in any order: each carries
// its place in the order the page sent them.
var sent = 0;
function report(q) { fetch('/report?' + q + '&n=' + sent++).catch(function () {}); }
document.addEventListener('keydown', function (e) { report('keydown=' + encodeURIComponent(e.key)); });
document.addEventListener('click', function () {
  document.documentElement.requestFullscreen().then(function () { report('fullscreen=page'); },
                                                    function (e) { report('fullscreen=' + encodeURIComponent(e)); });
});
report('script=ran');
</script></body></html>"""


class WindowStateTest(unittest.TestCase):
    SCREEN_SIZE = SCREEN

    def setUp(self):
        self.site = base.site()
        self.tmp = tempfile.TemporaryDirectory()
        self.display = Display(self.tmp.name, self.SCREEN_SIZE)
        self.data = os.path.join(self.tmp.name, "data")
        self.clients = []
        self.others = []

    def tearDown(self):
        for c in self.clients:
            c.kill()
        for p in self.others:
            p.kill()
            p.wait()
        self.display.close()
        self.site.close()
        self.tmp.cleanup()

    # --- the client and the window manager's view of it ---

    def start(self, data=None, **env):
        c = base.Client(data or self.data, dict(self.display.env(), **env))
        self.clients.append(c)
        return c

    def window(self, client):
        return client.window(env=dict(os.environ, DISPLAY=self.display.name))

    def start_shown(self, **env):
        self.site.clear()
        c = self.start(**env)
        wid = self.window(c)
        self.assertIsNotNone(self.site.wait_report("script", "ran"), "the page did not load")
        return c, wid

    def close(self, client, wid):
        self.display.run(ARGS.helper, "close", wid)
        self.assertEqual(client.wait(), 0)

    def states(self, wid):
        return set(re.findall(r"_NET_WM_STATE_\w+", self.display.run("xprop", "-id", wid, "_NET_WM_STATE")))

    def geometry(self, wid):
        """The client area's place on the screen and its size."""
        info = self.display.run("xwininfo", "-id", wid)
        values = [int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
                  for pattern in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        return tuple(values)

    def start_in_bounded_memory(self):
        """As start_shown, and meanwhile the client's memory stays far from
        what a read without end takes."""
        self.site.clear()
        c = self.start()
        guard = MemoryGuard(c.proc.pid)
        self.addCleanup(guard.stop)
        env = dict(os.environ, DISPLAY=self.display.name)
        wid = wait_until(lambda: guard.check() and windows(c.proc.pid, env),
                         what=lambda: "the window (stderr: %s)" % c.output()[1].decode(errors="replace"))[0]
        wait_until(lambda: guard.check() and self.site.reports_with("script"), what="the page")
        return c, wid

    def lines_naming(self, client, name):
        return [line for line in client.output()[1].decode().splitlines() if name in line]

    def replace_entry(self, path, make):
        """Puts what `make` makes at `path` in place of what is there, once
        no client of an earlier case (one that hangs) can be in the way."""
        for c in self.clients:
            c.kill()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)
        make(path)

    def assert_regular_file(self, path):
        self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode), "%s is not a regular file" % path)

    def wait_states(self, wid, present=(), absent=()):
        return wait_until(lambda: set(present) <= self.states(wid) and not set(absent) & self.states(wid),
                          what=lambda: "states %s without %s, have %s" % (present, absent, self.states(wid)))

    # --- round trips through the client (the page is KEYS_PAGE) ---

    def shift_presses(self):
        return len([q for q in self.site.reports_with("keydown") if q["keydown"] == "Shift"])

    def round_trip(self):
        """Presses Shift and waits for the page to see it: the client has
        then handled every event the X server had for it before the key."""
        before = self.shift_presses()
        self.display.run("xdotool", "key", "shift")
        wait_until(lambda: self.shift_presses() > before, "the page to see a Shift press")

    def let_go(self, wid):
        """Lets the window-state keeper take the window's present geometry as
        its normal one, as a player's pause after letting go of the border
        does. The keeper takes it once it has stayed put for 150 ms of the
        client's time. A first round trip shows that the client has handled
        the configure events that started that time; the second, begun
        after longer than that, shows that its main loop has run since the
        keeper's timer was due, so what the test does next cannot cut in."""
        self.display.run("xdotool", "mousemove", "--window", wid, "10", "10")
        self.round_trip()
        time.sleep(SETTLE_SECONDS)
        self.round_trip()

    def keys_seen_up_to(self, key):
        """The keys the page saw up to and with `key`, in the order it saw
        them."""
        last = self.site.wait_report("keydown", key)
        self.assertIsNotNone(last, "the page did not see %s; it saw %s" % (key, self.site.reports_with("keydown")))
        upto = int(last["n"])

        def all_sent():
            by_place = {int(q["n"]): q for q in self.site.reports_with("n")}
            return by_place if set(range(upto + 1)) <= set(by_place) else None

        by_place = wait_until(all_sent, "every report of the page up to %s" % key)
        return [by_place[n]["keydown"] for n in range(upto + 1) if "keydown" in by_place[n]]

    def saved_text(self):
        with open(os.path.join(self.data, STATE_FILE)) as f:
            return f.read()

    def write_state(self, content):
        os.makedirs(os.path.dirname(os.path.join(self.data, STATE_FILE)), exist_ok=True)
        with open(os.path.join(self.data, STATE_FILE), "wb") as f:
            f.write(content)

    def assert_default_window(self, wid):
        self.assertEqual(self.geometry(wid)[2:], (1280, 800))
        hints = self.display.run("xprop", "-id", wid, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 400 by 600", hints)
        self.assertFalse(self.states(wid) & {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT"})

    # --- window state kept between runs ---

    def test_resized_and_moved_window_reopens_there(self):
        self.site.index = KEYS_PAGE
        c, wid = self.start_shown()
        first_place = self.geometry(wid)
        self.display.run("xdotool", "windowsize", wid, "1000", "700")
        self.display.run("xdotool", "windowmove", wid, "333", "222")
        left = wait_until(lambda: (lambda g: g if g[2:] == (1000, 700) and g[:2] != first_place[:2] else None)(
            self.geometry(wid)), what="the window to be moved and resized")
        self.let_go(wid)
        self.close(c, wid)
        self.assertIn("width=1000\n", self.saved_text())

        c, wid = self.start_shown()
        self.assertEqual(self.geometry(wid), left)
        self.close(c, wid)

    def test_maximized_window_reopens_maximized_and_keeps_its_normal_size(self):
        self.site.index = KEYS_PAGE
        c, wid = self.start_shown()
        self.display.run("xdotool", "windowsize", wid, "900", "650")
        wait_until(lambda: self.geometry(wid)[2:] == (900, 650), what="the resize")
        self.let_go(wid)
        self.display.run(ARGS.helper, "maximize", wid)
        self.wait_states(wid, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
        self.close(c, wid)

        c, wid = self.start_shown()
        self.wait_states(wid, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
        self.assertGreater(self.geometry(wid)[2], 1800)
        # Restoring returns to the size the player had before maximising.
        self.display.run(ARGS.helper, "unmaximize", wid)
        self.wait_states(wid, absent={"_NET_WM_STATE_MAXIMIZED_VERT"})
        wait_until(lambda: self.geometry(wid)[2:] == (900, 650), what=lambda: "the normal size, have %s" % (
            self.geometry(wid),))
        self.close(c, wid)

    def test_state_that_fits_no_monitor_or_is_garbage_gives_the_default_window(self):
        cases = [
            ("a monitor that is gone", b"[window]\nwidth=1000\nheight=700\nx=2500\ny=100\nmaximized=true\n", False),
            ("larger than any monitor", b"[window]\nwidth=2600\nheight=1200\nx=0\ny=0\n", False),
            ("garbage", b"\x89PNG\r\n\x1a\n\x00\x00 not a state file \xff\xfe", True),
            ("cut short while written", b"[window]\nwidth=10", True),
        ]
        for name, content, reported in cases:
            with self.subTest(name):
                self.write_state(content)
                c, wid = self.start_shown()
                self.assert_default_window(wid)
                self.close(c, wid)
                errors = [line for line in c.output()[1].decode().splitlines()
                          if "window state" in line]
                self.assertEqual(len(errors), 1 if reported else 0, errors)
                if reported:
                    self.assertIn(STATE_FILE, errors[0])
                # The next close writes a good state again.
                self.assertIn("width=1280\n", self.saved_text())

    def test_state_that_is_a_fifo_or_a_link_to_a_device_gives_the_default_window_and_is_written_anew(self):
        # Opening a FIFO for reading waits for a writer; /dev/zero never ends.
        state = os.path.join(self.data, STATE_FILE)
        cases = [
            ("FIFO", os.mkfifo, "not a regular file (a FIFO)"),
            ("link to /dev/zero", lambda p: os.symlink("/dev/zero", p), "not a regular file (a character device)"),
        ]
        for name, make, reason in cases:
            with self.subTest(name):
                self.replace_entry(state, make)
                c, wid = self.start_in_bounded_memory()
                self.assert_default_window(wid)
                self.close(c, wid)
                self.assertEqual(self.lines_naming(c, state),
                                 ["ignoring the saved window state in %s: %s" % (state, reason)])
                # Written by a new file renamed over the entry, not into it.
                self.assert_regular_file(state)
                self.assertIn("width=1280\n", self.saved_text())

    # --- F11 and the page's own fullscreen ---

    def test_f11_toggles_fullscreen_and_back_to_the_previous_size_and_only_f11_is_taken(self):
        self.site.index = KEYS_PAGE
        c, wid = self.start_shown()
        self.display.run("xdotool", "windowsize", wid, "1000", "700")
        before = wait_until(lambda: (lambda g: g if g[2:] == (1000, 700) else None)(self.geometry(wid)),
                            what="the resize")
        # A player lets go of the border before reaching for F11.
        self.let_go(wid)
        self.display.run("xdotool", "key", "F11")
        self.wait_states(wid, {"_NET_WM_STATE_FULLSCREEN"})
        wait_until(lambda: self.geometry(wid) == (0, 0) + SCREEN, what="a fullscreen window")
        self.display.run("xdotool", "key", "F11")
        self.wait_states(wid, absent={"_NET_WM_STATE_FULLSCREEN"})
        wait_until(lambda: self.geometry(wid) == before, what="the previous size and place")

        # Other keys, F12 and modified F11 among them, reach the page.
        self.display.run("xdotool", "key", "a", "F12", "shift+F11", "b")
        seen = self.keys_seen_up_to("b")
        self.assertEqual([k for k in seen if k != "Shift"], ["a", "F12", "F11", "b"])
        self.assertEqual(self.states(wid) & {"_NET_WM_STATE_FULLSCREEN"}, set())

        # F11 again, then closed in fullscreen: the next start is fullscreen.
        self.display.run("xdotool", "key", "F11")
        self.wait_states(wid, {"_NET_WM_STATE_FULLSCREEN"})
        self.close(c, wid)
        self.assertIn("fullscreen=true\n", self.saved_text())
        c, wid = self.start_shown()
        self.wait_states(wid, {"_NET_WM_STATE_FULLSCREEN"})
        self.display.run("xdotool", "mousemove", "--window", wid, "10", "10")
        self.display.run("xdotool", "key", "F11")
        self.wait_states(wid, absent={"_NET_WM_STATE_FULLSCREEN"})
        wait_until(lambda: self.geometry(wid) == before, what="the size and place before fullscreen")
        self.close(c, wid)

    def test_page_fullscreen_request_still_works_and_is_not_kept(self):
        self.site.index = KEYS_PAGE
        c, wid = self.start_shown()
        self.display.run("xdotool", "mousemove", "--window", wid, "200", "200", "click", "1")
        self.assertIsNotNone(self.site.wait_report("fullscreen", "page"), self.site.reports_with("fullscreen"))
        self.wait_states(wid, {"_NET_WM_STATE_FULLSCREEN"})
        self.close(c, wid)
        self.assertIn("fullscreen=false\n", self.saved_text())

    # --- one client per data directory ---

    def data_snapshot(self):
        """Names, sizes and times in the data directory, apart from the HTTP
        cache that the running client fills in the background."""
        found = []
        for root, dirs, files in os.walk(self.data):
            dirs[:] = [d for d in dirs if d != "WebKitCache"]
            for name in dirs + files:
                st = os.lstat(os.path.join(root, name))
                found.append((os.path.relpath(os.path.join(root, name), self.data), st.st_size, st.st_mtime_ns))
        return sorted(found)

    def settled_snapshot(self):
        """The snapshot once two taken a second apart agree."""
        previous = [None]

        def unchanged():
            current = self.data_snapshot()
            same = current == previous[0]
            previous[0] = current
            return current if same else None

        return wait_until(unchanged, "the running client to stop changing its data directory", timeout=20,
                          interval=1)

    def test_second_start_raises_the_first_window_and_exits_zero(self):
        first, wid = self.start_shown()
        cover = subprocess.Popen([ARGS.helper, "cover"], env=dict(os.environ, DISPLAY=self.display.name),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.others.append(cover)
        cover_id = int(cover.stdout.readline())
        active = lambda: int(re.search(r"#\s*(0x[0-9a-f]+)", self.display.root("_NET_ACTIVE_WINDOW")).group(1), 16)
        wait_until(lambda: active() == cover_id, what="the other window to take the focus")
        # The test site's green shows where the first window is on top.
        x, y, width, height = self.geometry(wid)
        middle = lambda: self.display.run(ARGS.helper, "pixel", str(x + width // 2), str(y + height // 2)).split()
        wait_until(lambda: middle() != GREEN, what="the other window to cover the first")
        # The first client's update check keeps what it draws once (its
        # rollout seed) in the data directory: the snapshot follows it.
        wait_until(lambda: b"update check" in first.output()[1], what="the first client's update check")
        before = self.settled_snapshot()

        second = self.start(DESKTOP_STARTUP_ID="second-start-0_TIME0")
        self.assertEqual(second.wait(timeout=30), 0)
        out, err = second.output()
        self.assertEqual((out, err), (b"", b""))
        wait_until(lambda: active() == int(wid), what="the first window to be focused")
        wait_until(lambda: middle() == GREEN, what="the first window to be raised")
        self.assertIsNone(first.proc.poll(), "the first client ended")
        self.assertEqual(self.data_snapshot(), before, "the second start changed the data directory")
        self.close(first, wid)

    def test_without_session_bus_a_second_start_leaves_the_first_and_exits_zero(self):
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.tmp.name, "no-bus")}
        self.site.index = KEYS_PAGE
        first, wid = self.start_shown(**no_bus)
        second = self.start(**no_bus)
        self.assertEqual(second.wait(timeout=30), 0)
        err = second.output()[1].decode().splitlines()
        self.assertEqual(len(err), 1, err)
        self.assertIn("another client is running on " + os.path.join(self.data, "com.ostrel.mournvale"), err[0])
        # The first client still handles input after the second has gone.
        self.display.run("xdotool", "mousemove", "--window", wid, "10", "10")
        self.round_trip()
        self.assertIsNone(first.proc.poll(), "the first client ended")
        self.close(first, wid)

    def test_lock_that_is_not_a_regular_file_is_replaced_or_the_client_runs_without_the_check(self):
        lock = os.path.join(self.data, LOCK_FILE)
        gone = lock + ".gone"
        replaced = "replaced the instance lock %s: " % lock
        cases = [
            ("FIFO", os.mkfifo, replaced + "not a regular file (a FIFO)"),
            ("link to /dev/zero", lambda p: os.symlink("/dev/zero", p),
             replaced + "not a regular file (a character device)"),
            ("link to nothing", lambda p: os.symlink(gone, p), replaced + "a link to nothing"),
            # A directory is not unlinked: the client runs as it does on a
            # data directory it cannot write.
            ("directory", lambda p: os.makedirs(os.path.join(p, "kept")),
             "cannot lock the data directory, running without the one-client check: %s: "
             "not a regular file (a directory); cannot replace it: Is a directory" % lock),
        ]
        for name, make, line in cases:
            with self.subTest(name):
                self.replace_entry(lock, make)
                first, wid = self.start_in_bounded_memory()
                if line.startswith(replaced):
                    self.assert_regular_file(lock)
                    # The new file holds this client's lock: a second start
                    # hands over to it.
                    second = self.start()
                    self.assertEqual(second.wait(timeout=30), 0)
                    self.assertEqual(second.output(), (b"", b""))
                    self.assertIsNone(first.proc.poll(), "the first client ended")
                else:
                    self.assertTrue(os.path.isdir(os.path.join(lock, "kept")))
                self.close(first, wid)
                self.assertEqual(self.lines_naming(first, LOCK_FILE), [line])
                # Nothing is made where a link leads.
                self.assertFalse(os.path.lexists(gone))

    def test_clients_on_different_data_directories_run_side_by_side(self):
        first, wid = self.start_shown()
        other = self.start(os.path.join(self.tmp.name, "other"))
        other_wid = self.window(other)
        self.assertNotEqual(other_wid, wid)
        self.assertIsNone(first.proc.poll())
        self.close(other, other_wid)
        self.close(first, wid)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--helper", required=True)
    ARGS, rest = parser.parse_known_args()
    base.ARGS = ARGS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
