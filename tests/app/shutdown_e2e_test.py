#!/usr/bin/env python3
"""The game can always be closed and nothing is lost: the real client under
the X server of the test run (no window manager: the window sits at the
screen's origin), against the local test site. It is ended by termination
signals and by the window manager's close, also while a dialog is open and
while its page tries to keep it, and it plays on a data directory that
cannot be written. Screenshots of open dialogs go to the build tree."""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import Site, find_window, wait_until  # noqa: E402

ARGS = None
STATE_FILE = os.path.join("com.ostrel.mournvale", "window-state")

INDEX = """<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#1e6b3a;color:#fff;font:48px sans-serif"><h1>Mournvale test site</h1>
<script>
function report(q) { return fetch('/report?' + q).catch(function () {}); }
function size() { report('size=' + innerWidth + 'x' + innerHeight); }
window.addEventListener('resize', size);
size();
report('script=ran');
</script></body></html>"""


STORAGE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#1e6b3a;color:#fff;font:48px sans-serif"><h1>Mournvale test site</h1>
<script>
let storage = 'none';
try { localStorage.setItem('k', 'v'); storage = localStorage.getItem('k'); } catch (e) { storage = String(e); }
fetch('/report?script=ran&storage=' + encodeURIComponent(storage));
</script></body></html>"""


# A page that does all it can to keep the player: it asks to stay when left,
# and each click (a gesture) opens the print dialog or a file chooser.
KEEPING = """<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#1e6b3a;color:#fff;font:48px sans-serif">
<label for="f" style="display:block;width:100vw;height:100vh">Mournvale test site</label>
<input id="f" type="file" style="display:none">
<script>
function report(q) { return fetch('/report?' + q).catch(function () {}); }
window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; });
const opens = '%s';
if (opens === 'print') {
  document.body.addEventListener('click', function (e) { e.preventDefault(); print(); report('printed=1'); });
}
// print() blocks the page while its dialog is open; without a gesture it
// must return at once and open nothing.
let calls = 0;
function loop() { print(); report('unprompted=' + (++calls)); if (%s) setTimeout(loop, 300); }
loop();
report('script=ran');
</script></body></html>"""


def keeping_page(opens, loop=False):
    return KEEPING % (opens, "true" if loop else "false")


def dialogs(pid, main):
    """The visible windows of the client but its main window."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "."],
                           capture_output=True, text=True).stdout.split()
    return [w for w in found if w != main]


def painted(wid):
    """Whether the middle of window `wid` shows something drawn: neither the
    empty screen nor the page behind it."""
    values = dict(line.split("=", 1) for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout.split())
    x = int(values.get("X", 0)) + int(values.get("WIDTH", 0)) // 2
    y = int(values.get("Y", 0)) + int(values.get("HEIGHT", 0)) // 2
    pixel = subprocess.run([ARGS.helper, "pixel", str(x), str(y)], capture_output=True, text=True).stdout.split()
    return pixel not in (["0", "0", "0"], GREEN, [])


def click(wid):
    subprocess.run(["xdotool", "mousemove", "--window", wid, "640", "400", "click", "1"], check=True)


def read_only(path):
    """A command prefix that runs a program with `path` read-only: for the
    superuser, a read-only bind mount in a mount namespace of the program's
    own (nothing changes for the rest of the machine); for anyone else, the
    directory's mode suffices."""
    if os.geteuid() != 0:
        for root, dirs, files in os.walk(path):
            os.chmod(root, 0o555)
        return []
    return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"',
            path]


class Client:
    """The test client, its standard error kept in a file. `env` adds to or,
    with None values, removes from the test's environment."""

    def __init__(self, data_home, env=None, prefix=()):
        self.stderr = tempfile.TemporaryFile()
        full = dict(os.environ, XDG_DATA_HOME=data_home)
        for name, value in (env or {}).items():
            if value is None:
                full.pop(name, None)
            else:
                full[name] = value
        self.proc = subprocess.Popen(list(prefix) + [ARGS.client], env=full, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr)

    def window(self):
        return find_window(self.proc.pid, diagnosis=self.errors)

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def wait(self):
        return self.proc.wait(timeout=60)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


GREEN = ["30", "107", "58"]  # the test site's background


def shows_the_site():
    """Whether the middle of the window shows the test site's background."""
    return subprocess.run([ARGS.helper, "pixel", "640", "400"], capture_output=True, text=True).stdout.split() == GREEN


def geometry(wid):
    """Width and height of the window as the X server has it."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


class ShutdownTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(INDEX, every_path=True)
        self.tmp = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.tmp.name, "data")
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.kill()
        self.site.close()
        self.tmp.cleanup()

    def start(self, data=None, env=None, prefix=()):
        # A client a failed step left running would take the next start over.
        for c in self.clients:
            c.kill()
        self.site.clear()
        c = Client(data or self.data, env, prefix)
        self.clients.append(c)
        return c

    def start_shown(self, **kwargs):
        c = self.start(**kwargs)
        wid = c.window()
        self.assertIsNotNone(self.site.wait_report("script", "ran"), "the page did not load")
        return c, wid

    def saved_state(self):
        with open(os.path.join(self.data, STATE_FILE)) as f:
            return f.read()

    def test_termination_signals_after_a_resize_write_the_window_state_and_exit_zero(self):
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=signum.name):
                # Each signal on a data directory of its own: without a window
                # manager, a size restored at the start and one set from
                # outside could cross.
                self.data = os.path.join(self.tmp.name, signum.name)
                c, wid = self.start_shown()
                # The client has given the window its starting size before
                # the player resizes it.
                self.assertIsNotNone(self.site.wait_report("size", "1280x800"), "the starting size")
                size = (900 + signum, 650)
                subprocess.run(["xdotool", "windowsize", wid, str(size[0]), str(size[1])], check=True)
                # The client has the new size once its page does.
                self.assertIsNotNone(self.site.wait_report("size", "%dx%d" % size),
                                     "the page never saw the size %s, the window has %s" % (size, geometry(wid)))
                c.proc.send_signal(signum)
                self.assertEqual(c.wait(), 0, c.errors())
                state = self.saved_state()
                self.assertIn("width=%d\n" % size[0], state)
                self.assertIn("height=%d\n" % size[1], state)

    def close_by_window_manager(self, client, wid):
        subprocess.run([ARGS.helper, "close", wid], check=True)
        self.assertEqual(client.wait(), 0, client.errors())

    def own_lines(self, client):
        """The client's standard-error lines, but the update check's (the
        test runs no update host)."""
        return [line for line in client.errors().splitlines() if not line.startswith("update check failed: ")]

    def open_dialog(self, c, wid, name):
        """Clicks into the page and waits for the dialog the click opens; a
        screenshot of it goes to the build tree."""
        click(wid)
        found = wait_until(lambda: dialogs(c.proc.pid, wid), "the %s to open" % name)
        self.assertEqual(len(found), 1, found)
        wait_until(lambda: painted(found[0]), "the %s on the screen" % name)
        subprocess.run(["import", "-window", "root", os.path.join(
            ARGS.artifacts, "dialog-open-%s.png" % name.replace(" ", "-"))], check=True)
        return found[0]

    def test_a_close_while_a_dialog_is_open_closes_the_dialog_and_then_the_client(self):
        for name, opens in (("print dialog", "print"), ("file chooser", "file")):
            for how in ("window manager", "SIGTERM"):
                with self.subTest(dialog=name, closed_by=how):
                    self.site.index = keeping_page(opens)
                    c, wid = self.start_shown()
                    self.open_dialog(c, wid, name)
                    if how == "SIGTERM":
                        c.proc.send_signal(signal.SIGTERM)
                        self.assertEqual(c.wait(), 0, c.errors())
                        self.assertIn("width=1280\n", self.saved_state())
                    else:
                        self.close_by_window_manager(c, wid)
                    os.remove(os.path.join(self.data, STATE_FILE))

    def test_a_page_printing_in_a_loop_opens_one_dialog_per_gesture_and_can_be_closed(self):
        self.site.index = keeping_page("print", loop=True)
        c, wid = self.start_shown()
        count = lambda: len(self.site.reports_with("unprompted"))
        # Each print() of the loop returned: none opened a dialog, which would
        # have held the page until it closed.
        wait_until(lambda: count() >= 3, "print() to return without a gesture")
        self.assertEqual(dialogs(c.proc.pid, wid), [])
        # A click lets the page open one dialog; the player cancels it (as
        # the window manager's close of the dialog does) and the loop goes on
        # without opening another.
        dialog = self.open_dialog(c, wid, "print dialog from a loop")
        subprocess.run([ARGS.helper, "close", dialog], check=True)
        wait_until(lambda: not dialogs(c.proc.pid, wid), "the cancelled dialog to close")
        after_cancel = count()
        wait_until(lambda: count() >= after_cancel + 3, "print() to return again after the cancel")
        self.assertEqual(dialogs(c.proc.pid, wid), [])
        # A second gesture, a second dialog; the window manager's close ends
        # the client, whatever the page's beforeunload says.
        self.open_dialog(c, wid, "print dialog again")
        self.close_by_window_manager(c, wid)

    def test_beforeunload_does_not_keep_the_window_open(self):
        self.site.index = keeping_page("nothing")
        c, wid = self.start_shown()
        self.close_by_window_manager(c, wid)

    def test_data_directory_that_cannot_be_written_gives_the_game_with_ephemeral_storage_and_one_line(self):
        tmp = self.tmp.name
        cases = [
            # name, the read-only directory, XDG_DATA_HOME, HOME, the data directory it gives
            ("read-only XDG_DATA_HOME", "ro-data", "ro-data", "home", "ro-data/com.ostrel.mournvale"),
            ("read-only HOME without XDG_DATA_HOME", "ro-home", None, "ro-home",
             "ro-home/.local/share/com.ostrel.mournvale"),
            ("existing data directory on a read-only file system", "ro-kept", "ro-kept", "home",
             "ro-kept/com.ostrel.mournvale"),
        ]
        kept = os.path.join(tmp, "ro-kept", "com.ostrel.mournvale")
        os.makedirs(kept)
        with open(os.path.join(kept, "window-state"), "w") as f:
            f.write("[window]\nwidth=1000\nheight=700\nmaximized=false\nfullscreen=false\n")
        self.site.index = STORAGE_PAGE
        cause = "Read-only file system" if os.geteuid() == 0 else "Permission denied"
        for number, (name, ro, xdg, home, data) in enumerate(cases):
            with self.subTest(name):
                for d in (ro, home):
                    os.makedirs(os.path.join(tmp, d), exist_ok=True)
                env = {"HOME": os.path.join(tmp, home), "XDG_CACHE_HOME": os.path.join(tmp, "cache"),
                       "XDG_DATA_HOME": os.path.join(tmp, xdg) if xdg else None}
                c, wid = self.start_shown(env=env, prefix=read_only(os.path.join(tmp, ro)))
                # The game runs, with storage that works for the session.
                self.assertEqual(self.site.wait_report("storage")["storage"], "v")
                wait_until(shows_the_site, "the page on the screen")
                subprocess.run(["import", "-window", "root",
                                os.path.join(ARGS.artifacts, "read-only-data-directory-%d.png" % number)], check=True)
                # The saved window state was left alone: the configured size.
                self.assertEqual(geometry(wid), (1280, 800))
                self.close_by_window_manager(c, wid)
                self.assertEqual(self.own_lines(c), [
                    "cannot write the data directory %s: %s; nothing of this session is kept "
                    "(site data, window state) and the one-client check is off" % (os.path.join(tmp, data), cause)])
                # Nothing went anywhere else instead.
                self.assertFalse(os.path.exists(os.path.join(tmp, "home", ".local")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
