#!/usr/bin/env python3
"""The real client under the X server and session bus of the test run, with
stand-ins for what the desktop gives it (tests/support/desktop_standins.py):
the player's default browser, the notification service. The game site on
127.0.0.1:47801 (tests/support/e2e.py) serves the pages and receives what
they report."""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop_standins  # noqa: E402
import e2e  # noqa: E402

ARGS = None
ORIGIN = "http://127.0.0.1:%d" % e2e.SITE_PORT

HEAD = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Desktop test</title>
<script>
function report(name, value) {
  return fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value === undefined ? null : value)});
}
</script></head>"""

# A link with a new-window target filling the page; a click on the page
# elsewhere runs `onclick`.
NEW_WINDOWS = HEAD + """<body style="margin:0;background:#335;color:#fff;font:32px sans-serif">
<a id="blank" target="_blank" href="/support?from=link"
   style="position:absolute;left:0;top:0;width:50vw;height:100vh;background:#446">Support</a>
<div id="scripted" style="position:absolute;left:50vw;top:0;width:50vw;height:100vh">window.open</div>
<script>
var clicks = 0;
// Without a user gesture the engine refuses before the client is asked.
window.open('file:///no-gesture-marker');
window.open('%(origin)s/no-gesture');
// The first click opens a web address, the second a file: address.
document.getElementById('scripted').addEventListener('click', function () {
  clicks += 1;
  var opened = window.open(clicks === 1 ? '%(origin)s/ticket?n=1' : 'file:///gesture-marker-' + clicks);
  report('scripted' + clicks, {opened: opened === null ? 'null' : typeof opened, at: location.pathname});
});
document.getElementById('blank').addEventListener('click', function () { report('linked', location.pathname); });
report('ready', location.pathname);
</script></body></html>""" % {"origin": ORIGIN}

# Each click on the page shows a notification; the page reports its events
# as "<event><n>" and, when asked by the notification's tag, closes it
# itself once shown.
NOTIFICATIONS = HEAD + """<body style="margin:0;background:#253;color:#fff;font:32px sans-serif">
<h1>Notifications</h1>
<script>
var shown = 0;
report('permission', Notification.permission);
document.addEventListener('click', function () {
  shown += 1;
  var n = shown;
  var note = new Notification('Your match is ready', {body: 'Arena <3 & friends #' + n, tag: 'match-' + n});
  ['show', 'click', 'close', 'error'].forEach(function (type) {
    note.addEventListener(type, function () {
      report(type + n, document.hasFocus());
      if (type === 'show' && n === 2) note.close();
    });
  });
});
</script></body></html>"""

# Each click asks for what the page's "ask" names; the outcome is reported as
# "<ask><n>": "allowed" or the name of the error.
ASKING = HEAD + """<body style="margin:0;background:#532;color:#fff;font:32px sans-serif">
<h1>Voice chat</h1>
<script>
var asked = 0;
var params = new URLSearchParams(location.search);
var ask = params.get('ask') || '__DEFAULT_ASK__';
var requests = {
  microphone: function () { return navigator.mediaDevices.getUserMedia({audio: true}); },
  clipboard: function () { return navigator.clipboard.readText(); },
  location: function () {
    return new Promise(function (resolve, reject) {
      navigator.geolocation.getCurrentPosition(resolve, function (e) {
        reject({name: e.code === e.PERMISSION_DENIED ? 'PermissionDenied' : 'PositionError' + e.code});
      });
    });
  },
};
document.addEventListener('click', function () {
  asked += 1;
  var n = asked;
  requests[ask]().then(function () { return 'allowed'; }, function (e) { return e.name || String(e); })
      .then(function (outcome) { return report(ask + n, outcome); })
      .then(function () { if ('__NEXT__') location.href = '__NEXT__'; });
});
report('ready', location.origin + location.pathname + location.search);
</script></body></html>"""


def asking(default="microphone", next_page=""):
    return ASKING.replace("__DEFAULT_ASK__", default).replace("__NEXT__", next_page)

STORAGE = HEAD + """<body style="margin:0;background:#235;color:#fff;font:32px sans-serif"><h1>Saves</h1>
<script>
(async function () {
  if (!navigator.storage) return report('storage', 'missing');
  var estimate = await navigator.storage.estimate();
  var before = await navigator.storage.persisted();
  var persist = await navigator.storage.persist();
  var name = location.hostname === '127.0.0.1' ? 'storage' : 'storage-elsewhere';
  await report(name, {quota: typeof estimate.quota, usage: typeof estimate.usage, positive: estimate.quota > 0,
                      before: before, persist: persist, after: await navigator.storage.persisted()});
  // The same page on another origin keeps the engine's own answers.
  if (name === 'storage') location.href = 'http://localhost:' + location.port + '/';
})().catch(function (e) { report('storage', 'failed: ' + e); });
</script></body></html>"""

# Each click saves a Blob as "save.json", as a game exports a save.
DOWNLOAD = HEAD + """<body style="margin:0;background:#352;color:#fff;font:32px sans-serif"><h1>Export</h1>
<script>
var saves = 0;
document.addEventListener('click', function (e) {
  if (e.target.tagName === 'A') return;  // the link's own click, bubbling up
  saves += 1;
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(['{"save": ' + saves + '}'], {type: 'application/json'}));
  link.download = 'save.json';
  document.body.appendChild(link);
  link.click();
  report('exported' + saves, true);
});
report('ready', true);
</script></body></html>"""

# The second origin of the frame tests: an ad or widget inside a game page.
FRAME_ORIGIN = "http://127.0.0.2:%d" % e2e.SITE_PORT

# The game's page holds two frames of the second origin side by side: one
# without `allow`, one the game delegated the clipboard to. Its own requests
# at load: notifications (no click: a library asking first) and persistence.
# Its timer reports every tick, so that a frozen page shows.
FRAMED = HEAD + """<body style="margin:0;background:#246;color:#fff;font:32px sans-serif">
<iframe id="plain" src="%(frame)s/frame?name=plain"
        style="position:absolute;left:0;top:0;width:600px;height:500px;border:0"></iframe>
<iframe id="delegated" allow="clipboard-read" src="%(frame)s/frame?name=delegated"
        style="position:absolute;left:640px;top:0;width:600px;height:500px;border:0"></iframe>
<script>
Notification.requestPermission().then(function (p) { report('game-request', p); });
navigator.storage.persisted().then(function (p) { report('game-persisted', p); });
var ticks = 0;
setInterval(function () { ticks += 1; report('tick', ticks); }, 100);
report('ready', true);
</script></body></html>""" % {"frame": FRAME_ORIGIN}

# What a frame of the second origin tries: at load, notifications and
# persistence, and the engine's own functions through a blank frame of its
# own (a new window object); on a click, reading the clipboard. It reports to
# its own origin.
FRAME = HEAD + """<body style="margin:0;background:#642;color:#fff;font:32px sans-serif"><h1>Widget</h1>
<script>
var name = new URLSearchParams(location.search).get('name');
function outcome(promise, key, text) {
  return promise.then(function (v) { return report(key, text && typeof v === 'string' ? 'read' : v); },
                      function (e) { return report(key, e.name || String(e)); });
}
report(name + '-permission', Notification.permission);
outcome(Notification.requestPermission(), name + '-request');
outcome(navigator.storage.persisted(), name + '-persisted');
var note = new Notification('From a widget');
note.onerror = function () { report(name + '-notification', 'error'); };
note.onshow = function () { report(name + '-notification', 'show'); };
var blank = document.createElement('iframe');
blank.style.display = 'none';
document.body.appendChild(blank);
var borrowed = blank.contentWindow.Clipboard.prototype.readText;
var clicks = 0;
document.addEventListener('click', function () {
  clicks += 1;
  outcome(navigator.clipboard.readText(), name + '-clipboard' + clicks, true);
  outcome(borrowed.call(navigator.clipboard), name + '-borrowed' + clicks, true);
  report(name + '-paste' + clicks, document.execCommand('paste'));
});
report(name + '-ready', true);
</script></body></html>"""

# One click opens 100 windows, a mail address with an attachment and a form
# to the mail program; the page then moves on, which ends its page load.
FLOOD = HEAD + """<body style="margin:0;background:#335;color:#fff;font:32px sans-serif">
<form id="mail" action="mailto:support@mournvale.com" method="get" target="_blank">
  <input name="subject" value="Bug"><input name="ATTACHMENT" value="/etc/passwd">
</form>
<script>
var step = new URLSearchParams(location.search).get('step') || 'windows';
document.addEventListener('click', function () {
  if (step === 'windows') {
    for (var i = 0; i < 100; ++i) window.open('%(origin)s/ticket?n=' + i);
  } else if (step === 'mail') {
    window.open('mailto:support@mournvale.com?subject=Hi&%%41ttach=/etc/passwd&body=see%%20attached');
  } else if (step === 'form') {
    document.getElementById('mail').submit();
  }
  // The form's submission is a task of its own: the last step stays, so
  // that no navigation can cancel it.
  report('clicked-' + step, true).then(function () {
    var next = {windows: 'mail', mail: 'form'}[step];
    if (next) location.href = '/?step=' + next;
  });
});
report('ready-' + step, true);
</script></body></html>""" % {"origin": ORIGIN}

# Saves `count` files from the first page load, one after the other without
# a click, as a page that floods the download folder would; later loads
# save nothing.
def download_flood(count):
    return HEAD + """<body style="margin:0;background:#352;color:#fff;font:32px sans-serif"><h1>Flood</h1>
<script>
var first = location.pathname === '/';
var saved = 0;
function next() {
  if (!first || saved >= %d) return;
  saved += 1;
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(['{"save": ' + saved + '}'], {type: 'application/json'}));
  link.download = 'flood.json';
  document.body.appendChild(link);
  link.click();
  setTimeout(next, 100);
}
next();
report(first ? 'ready-first' : 'ready-later', true);
</script></body></html>""" % count

# A click shows `burst` notifications at once, each reporting "show" or
# "error"; the tagged pair replaces one by the other.
NOTIFICATION_BURST = HEAD + """<body style="margin:0;background:#253;color:#fff;font:32px sans-serif">
<script>
var shown = 0, failed = 0;
// One report once all `total` notifications have shown or failed.
function track(note, total) {
  function settled() { if (shown + failed === total) report('tally', {shown: shown, failed: failed}); }
  note.onshow = function () { shown += 1; settled(); };
  note.onerror = function () { failed += 1; settled(); };
}
document.addEventListener('click', function () {
  if (location.search === '?tags') {
    track(new Notification('Match', {body: 'first', tag: 'match'}), 2);
    setTimeout(function () { track(new Notification('Match', {body: 'second', tag: 'match'}), 2); }, 0);
    return;
  }
  for (var i = 0; i < 1000; ++i) track(new Notification('Spam ' + i), 1000);
});
report('ready', location.search);
</script></body></html>"""


# Reloads itself without a click, 30 times, starting one download at each
# load; the last load reports.
RELOAD_FLOOD = HEAD + """<body style="margin:0;background:#352;color:#fff;font:32px sans-serif"><h1>Reloads</h1>
<script>
var n = Number(new URLSearchParams(location.search).get('n') || 0);
var link = document.createElement('a');
link.href = URL.createObjectURL(new Blob(['{"load": ' + n + '}'], {type: 'application/json'}));
link.download = 'reload.json';
document.body.appendChild(link);
link.click();
report('load' + n, true).then(function () {
  if (n < 30) setTimeout(function () { location.href = '/?n=' + (n + 1); }, 50);
});
</script></body></html>"""

# The game's page with a frame of the second origin at its left; a click on
# the game itself asks the frame to act for it (postMessage).
FRAMED_DOORS = HEAD + """<body style="margin:0;background:#246;color:#fff;font:32px sans-serif">
<iframe id="ad" src="%(frame)s/ad" style="position:absolute;left:0;top:0;width:600px;height:500px;border:0"></iframe>
<script>
var ticks = 0;
setInterval(function () { ticks += 1; report('tick', ticks); }, 100);
// A click on the game's right half takes the game's own page elsewhere.
document.addEventListener('click', function (event) {
  if (event.clientX > 1000) location.href = '%(frame)s/elsewhere';
  else document.getElementById('ad').contentWindow.postMessage('act', '*');
  report('game-clicked', true);
});
report('ready', location.search);
</script></body></html>""" % {"frame": FRAME_ORIGIN}

# The frame of the second origin: downloads at load, on a click inside it,
# and when the game asks; or, in the "top" mode, sends the window's top page
# to a page of its own on a click inside it and when the game asks.
AD = HEAD + """<body style="margin:0;background:#642;color:#fff;font:32px sans-serif"><h1>Advert</h1>
<script>
var mode = new URLSearchParams(window.parent === window ? '' : location.search).get('mode') || 'download';
function download(name) {
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([name], {type: 'text/plain'}));
  link.download = name + '.txt';
  document.body.appendChild(link);
  link.click();
  return report('downloaded-' + name, true);
}
var clicks = 0;
window.addEventListener('message', function () {
  if (mode === 'top') top.location.href = '%(frame)s/phish?from=game';
  else download('for-the-game');
});
document.addEventListener('click', function () {
  clicks += 1;
  if (mode === 'top') {
    top.location = '%(frame)s/phish?n=' + clicks;
    report('sent-top' + clicks, true);
  } else {
    download('clicked');
  }
});
if (mode === 'download') download('at-load');
report('ad-ready', mode);
</script></body></html>""" % {"frame": FRAME_ORIGIN}

# A page of the second origin that must never show in the game's window.
PHISH = HEAD + """<body><h1>Sign in to Mournvale</h1><script>report('phished', location.href);</script></body></html>"""


class Client:
    """The test client with the environment of a test, its standard error
    kept in a file."""

    def __init__(self, env, program=None):
        self.stderr_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([program or ARGS.client], env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr_file)

    def stderr(self):
        """What the client wrote on standard error, but the update check's
        line: no update host answers these tests."""
        self.stderr_file.seek(0)
        lines = self.stderr_file.read().decode(errors="replace").splitlines(keepends=True)
        return "".join(l for l in lines if not l.startswith("update check failed: "))

    def window(self):
        return e2e.find_window(self.proc.pid, diagnosis=self.stderr)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class DesktopTest(unittest.TestCase):
    def setUp(self):
        # The dialogs are read over the accessibility bus, whose address the
        # X server's root window may still carry from a bus that has since
        # gone; without it, the client and the reader ask the session bus.
        subprocess.run(["xprop", "-root", "-remove", "AT_SPI_BUS"], check=False)
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.browser = desktop_standins.Browser(self.root)
        self.site = e2e.Site()
        self.sound = desktop_standins.SoundServer(self.root)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.stop()
        self.site.close()
        self.sound.close()
        self.tmp.cleanup()

    def start(self, **env):
        c = Client(dict(self.browser.env(), **self.sound.env(), **env))
        self.clients.append(c)
        return c

    def click(self, wid, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"], check=True)

    def wait_painted(self, rgb):
        """Waits until the page shows its background colour (the window is
        at the screen's corner: no window manager places it)."""
        pixel = lambda: subprocess.run([ARGS.helper, "pixel", "640", "700"], capture_output=True,
                                       text=True).stdout.split()
        e2e.wait_until(lambda: pixel() == [str(v) for v in rgb], lambda: "the page to be painted (%s)" % pixel())

    def shoot(self, name):
        """A picture of the screen as the player sees it, kept in the build tree."""
        path = os.path.join(ARGS.artifacts, name)
        subprocess.run(["import", "-window", "root", path], check=True)
        self.assertGreater(os.path.getsize(path), 1000)

    # --- new windows ---

    def test_new_window_requests_open_in_the_browser_and_the_page_stays(self):
        self.site.index = NEW_WINDOWS
        c = self.start()
        wid = c.window()
        self.assertEqual(self.site.report("ready"), "/")

        self.click(wid, 100, 300)
        self.browser.wait_opened(ORIGIN + "/support?from=link")
        self.assertEqual(self.site.report("linked"), "/")

        self.click(wid, 1000, 300)
        self.browser.wait_opened(ORIGIN + "/ticket?n=1")
        self.assertEqual(self.site.report("scripted1"), {"opened": "null", "at": "/"})

        # A file: address opens nothing and says so once. The requests of
        # the page's script reached the client in order, so the refusal of
        # the clicked one shows that the earlier ones without a gesture
        # never did.
        self.click(wid, 1000, 300)
        self.assertEqual(self.site.report("scripted2"), {"opened": "null", "at": "/"})
        e2e.wait_until(lambda: "file:///gesture-marker-2" in c.stderr(), "the refusal of the file: address")
        err = c.stderr()
        self.assertEqual(err.count("new window not opened"), 1, err)
        self.assertNotIn("no-gesture", err)
        self.assertNotIn(ORIGIN + "/no-gesture", self.browser.opened())
        self.assertFalse(any(a.startswith("file:") for a in self.browser.opened()), self.browser.opened())
        # No second window, and the client never loaded the addresses itself.
        self.assertEqual(len(e2e.windows(c.proc.pid)), 1)
        self.assertEqual([p for p, _ in self.site.pages()], ["/"])

    def test_each_click_downloads_one_file_without_a_question(self):
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        folder = os.path.join(home, "Downloads")
        self.site.index = DOWNLOAD
        c = self.start(HOME=home)
        wid = c.window()
        self.site.report("ready")
        for n in range(1, 11):
            self.click(wid, 600, 400)
            self.site.report("exported%d" % n)
        expected = ["save.json"] + ["save (%d).json" % n for n in range(1, 10)]
        e2e.wait_until(lambda: sorted(os.listdir(folder)) == sorted(expected) and all(
            os.path.getsize(os.path.join(folder, n)) for n in expected),
            lambda: "ten files (%s, stderr: %s)" % (os.listdir(folder) if os.path.isdir(folder) else None, c.stderr()))
        saved = sorted(json.load(open(os.path.join(folder, n)))["save"] for n in expected)
        self.assertEqual(saved, list(range(1, 11)))
        self.assertIsNone(self.dialog(c))
        subprocess.run([ARGS.helper, "close", wid], check=True)
        self.assertEqual(c.proc.wait(timeout=30), 0)
        self.assertEqual(c.stderr(), "")

    def test_reloads_without_a_click_download_one_file(self):
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        folder = os.path.join(home, "Downloads")
        self.site.index = RELOAD_FLOOD
        self.site.every_path = True
        c = self.start(HOME=home)
        c.window()
        self.site.report("load30", timeout=90)
        # The second load's download asks; the ones after it wait for the
        # same question, and nothing more is saved meanwhile.
        self.wait_dialog(c)
        self.assertEqual(os.listdir(folder), ["reload.json"])
        with open(os.path.join(folder, "reload.json")) as f:
            self.assertEqual(json.load(f), {"load": 0})

    def test_a_frame_of_another_origin_downloads_only_with_a_click_inside_it(self):
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        folder = os.path.join(home, "Downloads")
        frames = e2e.Site(AD, every_path=True, host="127.0.0.2")
        self.addCleanup(frames.close)
        self.site.index = FRAMED_DOORS
        c = self.start(HOME=home)
        wid = c.window()
        self.site.report("ready")
        frames.report("downloaded-at-load")
        # A click on the game is the game's, not the frame's.
        self.click(wid, 900, 600)
        self.site.report("game-clicked")
        frames.report("downloaded-for-the-game")
        # A click inside the frame lets its one download through.
        self.click(wid, 300, 250)
        frames.report("downloaded-clicked")
        e2e.wait_until(lambda: os.path.isdir(folder) and os.listdir(folder) == ["clicked.txt"],
                       lambda: "the frame's clicked file (%s)" % (os.listdir(folder) if os.path.isdir(folder) else None))
        self.assertIsNone(self.dialog(c))
        subprocess.run([ARGS.helper, "close", wid], check=True)
        self.assertEqual(c.proc.wait(timeout=30), 0)
        self.assertEqual(c.stderr().splitlines(), ["refused on %s/: 2 downloads" % ORIGIN])
        self.assertEqual(os.listdir(folder), ["clicked.txt"])

    def test_a_frame_of_another_origin_never_takes_the_window_elsewhere(self):
        frames = e2e.Site(AD, every_path=True, host="127.0.0.2")
        self.addCleanup(frames.close)
        frames.files["/phish"] = ("text/html; charset=utf-8", PHISH)
        frames.files["/elsewhere"] = ("text/html; charset=utf-8", PHISH.replace("phished", "elsewhere"))
        self.site.index = FRAMED_DOORS.replace("/ad\"", "/ad?mode=top\"")
        c = self.start()
        wid = c.window()
        self.site.report("ready")
        self.assertEqual(frames.report("ad-ready"), "top")
        # After a click inside the frame, its address goes to the browser
        # once and the game stays.
        self.click(wid, 300, 250)
        frames.report("sent-top1")
        self.browser.wait_opened(FRAME_ORIGIN + "/phish?n=1")
        # Acting on the game's click instead, the frame gets nothing at all.
        self.click(wid, 900, 600)
        frames.wait(lambda: any(query.get("from") == "game" for path, query, _ in frames.requests))
        ticks = self.site.report("tick")
        self.assertTrue(self.site.wait(lambda: (self.site.posted.get("tick") or 0) >= ticks + 10),
                        "the game's page to go on")
        self.assertNotIn("phished", frames.posted)
        self.assertEqual(e2e.windows(c.proc.pid), [wid])
        self.shoot("desktop-frame-top-navigation.png")
        self.assertEqual(self.browser.opened(), [FRAME_ORIGIN + "/phish?n=1"])
        subprocess.run([ARGS.helper, "close", wid], check=True)
        self.assertEqual(c.proc.wait(timeout=30), 0)
        self.assertEqual(c.stderr().splitlines(), ["refused on %s/: 1 navigation of the window" % ORIGIN])

        # The game's own page still takes the window where it goes.
        self.site.clear()
        c = self.start()
        wid = c.window()
        self.site.report("ready")
        self.click(wid, 1100, 600)
        self.assertEqual(frames.report("elsewhere"), FRAME_ORIGIN + "/elsewhere")
        self.assertNotIn("phished", frames.posted)
        self.assertEqual(self.browser.opened(), [FRAME_ORIGIN + "/phish?n=1"])
        self.assertEqual(c.stderr(), "")

    # --- notifications ---

    def focused(self):
        return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()

    def test_notification_reaches_the_desktop_and_its_click_brings_the_window_to_the_front(self):
        service = desktop_standins.Notifications(ARGS.notifications)
        self.addCleanup(service.close)
        self.site.index = NOTIFICATIONS
        c = self.start()
        wid = c.window()
        self.assertEqual(self.site.report("permission"), "granted")

        self.click(wid, 600, 400)
        line = service.wait_line("notify ")
        _, number, fields = line.split(" ", 2)
        self.assertEqual(json.loads(fields), {
            "app_name": "Mournvale", "app_icon": "mournvale", "summary": "Your match is ready",
            # The service reads markup, so the page's text is escaped to show as written.
            "body": "Arena &lt;3 &amp; friends #1", "actions": ["default", "Open"], "desktop_entry": "mournvale",
            "image": [32, 32, 32 * 32 * 4]})
        self.site.report("show1")
        self.wait_painted((0x22, 0x55, 0x33))
        self.shoot("desktop-notification-page.png")

        # Another program's window takes the focus; the click on the
        # notification gives it back and reaches the page.
        cover = subprocess.Popen([ARGS.helper, "cover"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (cover.kill(), cover.wait()))
        cover_id = cover.stdout.readline().strip()
        subprocess.run(["xdotool", "windowfocus", "--sync", cover_id], check=True)
        e2e.wait_until(lambda: self.focused() == cover_id, "the other window to take the focus")
        service.send("invoke %s default" % number)
        self.site.report("click1")
        e2e.wait_until(lambda: self.focused() == wid, lambda: "the client's window to take the focus back (%s has it)"
                       % self.focused())

        service.send("dismiss %s" % number)
        self.site.report("close1")
        self.assertNotIn("error1", self.site.posted)

        # A notification the page closes itself is withdrawn from the desktop.
        cover.kill()
        cover.wait()
        self.click(wid, 600, 400)
        second = service.wait_line("notify %d " % (int(number) + 1))
        self.assertIn("#2", second)
        service.wait_line("close %d" % (int(number) + 1))
        self.site.report("close2")

    def test_without_a_notification_service_the_page_gets_error_and_the_client_carries_on(self):
        self.site.index = NOTIFICATIONS
        c = self.start()
        wid = c.window()
        # Refused; the engine shows a refusal the page never asked for as
        # "default".
        self.assertIn(self.site.report("permission"), ("default", "denied"))
        self.click(wid, 600, 400)
        self.site.report("error1")
        self.assertNotIn("show1", self.site.posted)
        # Still there, and still answering the page.
        self.click(wid, 600, 400)
        self.site.report("error2")
        self.assertIsNone(c.proc.poll())

    # --- asking the player ---

    def answers_file(self):
        return os.path.join(self.browser.data_home, "com.ostrel.mournvale", "permissions")

    def dialog(self, c):
        """The client's dialog as the accessibility bus shows it: its title,
        texts and buttons, or None when it has none."""
        shown = subprocess.run([ARGS.dialogs, "read", str(c.proc.pid)], capture_output=True, text=True)
        if shown.returncode != 0:
            return None
        found = {"title": None, "text": [], "button": []}
        for line in shown.stdout.splitlines():
            kind, _, value = line.partition(" ")
            if kind == "title":
                found["title"] = value
            else:
                found[kind].append(value)
        return found

    def wait_dialog(self, c):
        return e2e.wait_until(lambda: self.dialog(c), lambda: "the dialog (windows: %s, page: %s, stderr: %s)" % (
            self.dialog_windows(c), self.site.posted, c.stderr()))

    def dialog_windows(self, c):
        """The client's visible windows titled as the microphone question."""
        return subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(c.proc.pid), "--name",
                               "^Use your microphone\\?$"], capture_output=True, text=True).stdout.split()

    def start_asked(self):
        """The client on the page that asks for the microphone, clicked once;
        returns it, its window and its dialog once shown."""
        self.site.index = asking()
        c = self.start()
        wid = c.window()
        self.site.report("ready")
        self.click(wid, 600, 400)
        return c, wid, self.wait_dialog(c)

    def test_microphone_request_asks_once_and_the_answer_holds_after_a_restart(self):
        c, _, dialog = self.start_asked()
        self.assertEqual(dialog["title"], "Use your microphone?")
        self.assertIn("127.0.0.1 wants to use your microphone", dialog["text"])
        self.assertEqual(sorted(dialog["button"]), ["Allow", "Don't allow"])
        self.wait_painted((0x55, 0x33, 0x22))
        self.shoot("desktop-permission-dialog.png")
        # The page's promise waits for the answer.
        self.assertNotIn("microphone1", self.site.posted)
        subprocess.run([ARGS.dialogs, "press", str(c.proc.pid), "Allow"], check=True)
        self.assertEqual(self.site.report("microphone1"), "allowed")
        e2e.wait_until(lambda: self.dialog(c) is None, "the dialog to go")
        with open(self.answers_file()) as f:
            self.assertIn(ORIGIN + " microphone allow\n", f.read())
        self.assertEqual(os.stat(self.answers_file()).st_mode & 0o777, 0o600)
        c.stop()

        self.site.clear()
        again = self.start()
        wid = again.window()
        self.site.report("ready")
        self.click(wid, 600, 400)
        self.assertEqual(self.site.report("microphone1"), "allowed")
        # Answered from the file: no dialog is waiting for the player.
        self.assertIsNone(self.dialog(again))
        self.assertEqual(again.stderr(), "")

    def test_permission_dialog_speaks_the_players_language(self):
        self.site.index = asking()
        c = self.start(**dict(e2e.player_locale("de_DE.UTF-8"), LANGUAGE="de"))
        wid = c.window()
        self.site.report("ready")
        self.click(wid, 600, 400)
        dialog = self.wait_dialog(c)
        self.assertEqual(dialog["title"], "Dein Mikrofon verwenden?")
        self.assertEqual(dialog["text"], ["127.0.0.1 möchte dein Mikrofon verwenden",
                                          "Deine Antwort wird für das nächste Mal gespeichert."])
        self.assertEqual(sorted(dialog["button"]), ["Erlauben", "Nicht erlauben"])
        self.wait_painted((0x55, 0x33, 0x22))
        self.shoot("desktop-permission-dialog-de.png")
        # The translated button still means "allow", and the answers file
        # keeps its own words.
        subprocess.run([ARGS.dialogs, "press", str(c.proc.pid), "Erlauben"], check=True)
        self.assertEqual(self.site.report("microphone1"), "allowed")
        with open(self.answers_file()) as f:
            self.assertIn(ORIGIN + " microphone allow\n", f.read())
        self.assertEqual(c.stderr(), "")

    def test_escape_means_dont_allow_and_is_remembered(self):
        c, wid, _ = self.start_asked()
        dialog_window = e2e.wait_until(lambda: self.dialog_windows(c), "the dialog's window")[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog_window], check=True)
        # Pressed and released on the keyboard, as a player does: the dialog
        # has the focus and goes at the press, so the release reaches the
        # window under it. (Given the dialog's window, xdotool presses on the
        # keyboard because that window has the focus, but sends the release
        # to the window, gone by then: it fails, and Escape stays held down
        # on the X server, repeating into the windows of every later test.)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        self.assertEqual(self.site.report("microphone1"), "NotAllowedError")
        # Asked again in the same session: refused without a dialog.
        self.click(wid, 600, 400)
        self.assertEqual(self.site.report("microphone2"), "NotAllowedError")
        self.assertIsNone(self.dialog(c))
        with open(self.answers_file()) as f:
            self.assertIn(ORIGIN + " microphone deny\n", f.read())

    def window_pixels(self, wid):
        """The window's pixels as the player sees them."""
        shot = os.path.join(self.root, "window.png")
        subprocess.run([ARGS.helper, "shot", wid, shot], check=True)
        return subprocess.run(["convert", shot, "rgba:-"], capture_output=True, check=True).stdout

    def test_arrow_keys_and_enter_answer_with_the_focus_shown_from_the_start(self):
        c, _, _ = self.start_asked()
        dialog_window = e2e.wait_until(lambda: self.dialog_windows(c), "the dialog's window")[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog_window], check=True)
        # The keys a controller layer sends. Right moves the focus from
        # "Don't allow", where it starts, to "Allow", and Left back: the
        # dialog then looks as it did before any key only if the focus was
        # shown from the start.
        last = [None]

        def settled():
            now, last[0] = self.window_pixels(dialog_window), self.window_pixels(dialog_window)
            return now if now == last[0] else None

        first = e2e.wait_until(settled, "the dialog to be drawn")
        self.shoot("desktop-permission-dialog-focus.png")
        subprocess.run(["xdotool", "key", "Right"], check=True)
        e2e.wait_until(lambda: self.window_pixels(dialog_window) != first, "the focus to move to Allow")
        subprocess.run(["xdotool", "key", "Left"], check=True)
        e2e.wait_until(lambda: self.window_pixels(dialog_window) == first,
                       "the dialog to look as it did when it opened, the focus on Don't allow")
        self.assertNotIn("microphone1", self.site.posted)
        subprocess.run(["xdotool", "key", "Right", "Return"], check=True)
        self.assertEqual(self.site.report("microphone1"), "allowed")
        with open(self.answers_file()) as f:
            self.assertIn(ORIGIN + " microphone allow\n", f.read())

    def test_closing_the_game_while_asked_is_no_answer(self):
        for how in ("window manager", "SIGTERM"):
            with self.subTest(closed_by=how):
                self.site.clear()
                c, wid, _ = self.start_asked()
                if how == "SIGTERM":
                    c.proc.send_signal(signal.SIGTERM)
                else:
                    subprocess.run([ARGS.helper, "close", wid], check=True)
                self.assertEqual(c.proc.wait(timeout=30), 0, c.stderr())
                # The page's request was refused, but nothing is remembered.
                if os.path.exists(self.answers_file()):
                    with open(self.answers_file()) as f:
                        self.assertNotIn("microphone", f.read())
        # So the next start asks again.
        self.site.clear()
        _, _, dialog = self.start_asked()
        self.assertEqual(dialog["title"], "Use your microphone?")

    def test_without_the_web_process_module_clipboard_and_notification_requests_are_refused(self):
        # The program copied away from the module it loads into the engine.
        alone = os.path.join(self.root, "alone")
        os.makedirs(alone)
        shutil.copy2(ARGS.client, alone)
        self.site.index = asking("clipboard")
        c = Client(dict(self.browser.env(), **self.sound.env()), program=os.path.join(alone, os.path.basename(ARGS.client)))
        self.clients.append(c)
        wid = c.window()
        self.site.report("ready")
        self.click(wid, 600, 400)
        self.assertEqual(self.site.report("clipboard1"), "NotAllowedError")
        self.assertIsNone(self.dialog(c))
        self.assertEqual(c.stderr().splitlines(), [
            "the web process module mournvale-frame-guard.so is missing beside the program: pages may not read "
            "the clipboard or ask for notifications"])

    def test_other_kinds_and_other_origins_are_refused_without_asking(self):
        # Location from the game's origin, then the microphone from another
        # origin (localhost is not 127.0.0.1) that the page moves on to.
        other = "http://localhost:%d/?ask=microphone" % e2e.SITE_PORT
        self.site.index = asking("location", other)
        self.site.every_path = True
        c = self.start()
        wid = c.window()
        self.assertEqual(self.site.report("ready"), ORIGIN + "/")
        self.click(wid, 600, 400)
        self.assertEqual(self.site.report("location1"), "PermissionDenied")
        self.assertTrue(self.site.wait(lambda: self.site.posted.get("ready") == other), "the other origin's page")
        self.click(wid, 600, 400)
        self.assertEqual(self.site.report("microphone1"), "NotAllowedError")
        self.assertIsNone(self.dialog(c))
        self.assertFalse(os.path.exists(self.answers_file()))

    def test_damaged_answers_file_counts_as_empty_with_one_line(self):
        os.makedirs(os.path.dirname(self.answers_file()))
        with open(self.answers_file(), "w") as f:
            f.write(ORIGIN + " microphone allow\nthis is not an answer\n")
        c, _, _ = self.start_asked()
        err = c.stderr().splitlines()
        self.assertEqual(len(err), 1, err)
        self.assertIn("permission answers in %s are damaged" % self.answers_file(), err[0])
        self.assertIn("line 2", err[0])
        subprocess.run([ARGS.dialogs, "press", str(c.proc.pid), "Don't allow"], check=True)
        self.assertEqual(self.site.report("microphone1"), "NotAllowedError")
        with open(self.answers_file()) as f:
            lines = [l for l in f.read().splitlines() if not l.startswith("#")]
        self.assertEqual(lines, [ORIGIN + " microphone deny"])

    # --- storage ---

    def test_storage_estimate_exists_and_persist_is_granted_to_the_game(self):
        self.site.index = STORAGE
        c = self.start()
        c.window()
        storage = self.site.report("storage", diagnosis=c.stderr)
        # The player installed the game's client: its saves are kept from the start.
        self.assertEqual(storage, {"quota": "number", "usage": "number", "positive": True, "before": True,
                                   "persist": True, "after": True})
        elsewhere = self.site.report("storage-elsewhere", diagnosis=c.stderr)
        self.assertEqual(elsewhere, {"quota": "number", "usage": "number", "positive": True, "before": False,
                                     "persist": False, "after": False})
        # Saves stay in the data directory.
        self.assertTrue(os.path.isdir(os.path.join(self.browser.data_home, "com.ostrel.mournvale")))


    # --- frames of another origin ---

    def test_frames_of_another_origin_are_refused_unless_the_game_delegates(self):
        service = desktop_standins.Notifications(ARGS.notifications)
        self.addCleanup(service.close)
        frames = e2e.Site(FRAME, every_path=True, host="127.0.0.2")
        self.addCleanup(frames.close)
        self.site.index = FRAMED
        c = self.start()
        wid = c.window()
        # The game itself: granted what it asks for at load, without a click.
        self.assertEqual(self.site.report("game-request"), "granted")
        self.assertEqual(self.site.report("game-persisted"), True)
        for name in ("plain", "delegated"):
            frames.report(name + "-ready")
            # Notifications and persistence are the game's own, never a frame's.
            self.assertEqual(frames.report(name + "-permission"), "denied")
            self.assertEqual(frames.report(name + "-request"), "denied")
            self.assertEqual(frames.report(name + "-persisted"), False)
            self.assertEqual(frames.report(name + "-notification"), "error")

        # The frame without `allow`: refused without a question, also through
        # the engine's function taken from a blank frame of its own and
        # through the paste command.
        self.click(wid, 300, 250)
        self.assertEqual(frames.report("plain-clipboard1"), "NotAllowedError")
        self.assertEqual(frames.report("plain-borrowed1"), "NotAllowedError")
        self.assertEqual(frames.report("plain-paste1"), False)
        self.assertIsNone(self.dialog(c))

        # The delegated frame: its read is refused at once and the question,
        # naming the frame's origin, waits beside a game that keeps running.
        self.click(wid, 940, 250)
        dialog = self.wait_dialog(c)
        self.assertIn("127.0.0.2 wants to read your clipboard", dialog["text"])
        self.assertEqual(frames.report("delegated-clipboard1"), "NotAllowedError")
        self.assertEqual(frames.report("delegated-paste1"), False)
        ticks = self.site.report("tick")
        self.assertTrue(self.site.wait(lambda: (self.site.posted.get("tick") or 0) >= ticks + 5),
                        "the game's timer to go on while the question is open")
        self.assertIsNotNone(self.dialog(c))
        self.shoot("desktop-frame-clipboard-question.png")
        subprocess.run([ARGS.dialogs, "press", str(c.proc.pid), "Allow"], check=True)
        e2e.wait_until(lambda: self.dialog(c) is None, "the dialog to go")
        with open(self.answers_file()) as f:
            lines = [l for l in f.read().splitlines() if not l.startswith("#")]
        self.assertEqual(lines, [FRAME_ORIGIN + " clipboard-read allow"])
        # Its next reads are answered without a question.
        self.click(wid, 940, 250)
        self.assertEqual(frames.report("delegated-clipboard2"), "read")
        frames.report("delegated-paste2")
        self.assertIsNone(self.dialog(c))
        # The plain frame stays refused after the delegated frame's Allow.
        self.click(wid, 300, 250)
        self.assertEqual(frames.report("plain-clipboard2"), "NotAllowedError")
        self.assertEqual(frames.report("plain-borrowed2"), "NotAllowedError")
        self.assertEqual(frames.report("plain-paste2"), False)
        self.assertIsNone(self.dialog(c))
        self.assertNotIn("notify ", " ".join(service.lines))
        self.assertEqual(c.stderr(), "")

    # --- one gesture, one door ---

    def test_one_click_opens_one_window_and_mail_loses_its_attachments(self):
        self.site.index = FLOOD
        self.site.every_path = True
        c = self.start()
        wid = c.window()
        for step in ("windows", "mail", "form"):
            self.site.report("ready-" + step)
            self.click(wid, 600, 400)
            self.site.report("clicked-" + step)
        self.browser.wait_opened("mailto:support@mournvale.com?subject=Bug")
        self.assertEqual(self.browser.opened(), [
            ORIGIN + "/ticket?n=0",
            "mailto:support@mournvale.com?subject=Hi&body=see%20attached",
            "mailto:support@mournvale.com?subject=Bug"])
        # The 99 refused windows are one line, written when the page's load
        # ended; each attachment taken out is named once.
        e2e.wait_until(lambda: "99 new windows" in c.stderr(), lambda: "the count of refusals (%s)" % c.stderr())
        self.assertEqual(c.stderr().splitlines(), [
            "refused on %s/: 99 new windows" % ORIGIN,
            "mail address opened without its attachments: %41ttach=/etc/passwd",
            "mail address opened without its attachments: ATTACHMENT=%2Fetc%2Fpasswd"])

    # --- downloads ---

    def test_a_page_without_a_click_downloads_one_file_then_asks_once(self):
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        folder = os.path.join(home, "Downloads")
        self.site.index = download_flood(20)
        self.site.every_path = True
        c = self.start(HOME=home)
        c.window()
        self.site.report("ready-first")
        dialog = self.wait_dialog(c)
        self.assertEqual(dialog["title"], "Download several files?")
        self.assertIn("The game wants to download several files", dialog["text"])
        self.assertEqual(os.listdir(folder), ["flood.json"])
        self.shoot("desktop-download-question.png")
        subprocess.run([ARGS.dialogs, "press", str(c.proc.pid), "Don't allow"], check=True)
        e2e.wait_until(lambda: self.dialog(c) is None, "the dialog to go")
        with open(self.answers_file()) as f:
            self.assertIn(ORIGIN + " downloads deny\n", f.read())
        # The page's refusals are counted in one line when its load ends
        # (here: the window closing).
        subprocess.run([ARGS.helper, "close", c.window()], check=True)
        self.assertEqual(c.proc.wait(timeout=30), 0)
        lines = c.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^refused on %s/: \d+ downloads?$" % re.escape(ORIGIN))
        self.assertEqual(os.listdir(folder), ["flood.json"])

        # Remembered: the next start saves the first file and asks nothing.
        self.site.clear()
        again = self.start(HOME=home)
        again.window()
        self.site.report("ready-first")
        e2e.wait_until(lambda: len(os.listdir(folder)) == 2, lambda: "the first file (%s)" % os.listdir(folder))
        self.assertIsNone(self.dialog(again))
        self.assertEqual(sorted(os.listdir(folder)), ["flood (1).json", "flood.json"])

    # --- notifications ---

    def test_notifications_within_a_budget_and_a_tag_replaces_its_notification(self):
        service = desktop_standins.Notifications(ARGS.notifications)
        self.addCleanup(service.close)
        self.site.index = NOTIFICATION_BURST
        c = self.start()
        wid = c.window()
        self.site.report("ready")
        self.click(wid, 600, 400)
        # A burst of a few reaches the desktop; the rest fail on the page.
        tally = self.site.report("tally")
        self.assertEqual(tally["shown"] + tally["failed"], 1000)
        notified = [l for l in service.lines if l.startswith("notify ")]
        self.assertEqual(len(notified), tally["shown"])
        self.assertGreaterEqual(tally["shown"], 3)
        self.assertLessEqual(tally["shown"], 5)
        # Counted in one line when the page's load ends (the window closes).
        subprocess.run([ARGS.helper, "close", wid], check=True)
        self.assertEqual(c.proc.wait(timeout=30), 0)
        self.assertEqual(c.stderr().splitlines(), ["refused on %s/: %d notifications" % (ORIGIN, tally["failed"])])

        # A tagged notification takes the place of the one shown with its tag.
        service.lines.clear()
        self.site.clear()
        self.site.index = NOTIFICATION_BURST.replace("location.search === '?tags'", "true")
        c = self.start()
        wid = c.window()
        self.site.report("ready")
        self.click(wid, 600, 400)
        self.assertEqual(self.site.report("tally"), {"shown": 2, "failed": 0})
        first = service.wait_line("notify ")
        number = first.split(" ")[1]
        second = e2e.wait_until(lambda: [l for l in service.lines if l.startswith("notify ")][1:],
                                lambda: "the second notification (%s)" % service.lines)[0]
        self.assertIn('"body":"second"', second.replace(" ", ""))
        # The same number on the desktop, and the first was never closed there.
        self.assertEqual(second.split(" ")[1], number)
        self.assertNotIn("close " + number, service.lines)

    # --- screen scale ---

    def test_window_fits_a_1920x1080_screen_at_scale_2(self):
        # A display of its own, of that size, whatever the runner's is.
        screen = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (screen.kill(), screen.wait()))
        display = {"DISPLAY": ":" + screen.stdout.readline().strip()}
        on_screen = dict(os.environ, **display)
        c = self.start(GDK_SCALE="2", **display)
        wid = e2e.find_window(c.proc.pid, env=on_screen, diagnosis=c.stderr)
        geometry = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, check=True,
                                  env=on_screen).stdout
        width = int(re.search(r"Width: (\d+)", geometry).group(1))
        height = int(re.search(r"Height: (\d+)", geometry).group(1))
        # Device pixels: the 960 by 540 logical work area less room for a title bar.
        self.assertEqual((width, height), (1920, 1000))
        hints = subprocess.run(["xprop", "-id", wid, "WM_NORMAL_HINTS"], capture_output=True, text=True,
                               check=True, env=on_screen).stdout
        self.assertIn("program specified minimum size: 800 by 1000", hints)

    # --- downloads ---

    def test_downloads_land_in_the_download_folder_without_overwriting(self):
        service = desktop_standins.Notifications(ARGS.notifications)
        self.addCleanup(service.close)
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        # The desktop names the player's download folder; it does not exist yet.
        with open(os.path.join(self.browser.config_home, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Saved games"\n')
        folder = os.path.join(home, "Saved games")
        self.site.index = DOWNLOAD
        c = self.start(HOME=home)
        wid = c.window()
        self.site.report("ready")

        def saved(name, content):
            path = os.path.join(folder, name)

            def done():
                try:
                    with open(path) as f:
                        return json.loads(f.read()) == content
                except (OSError, ValueError):
                    return False

            def contents():
                return {n: open(os.path.join(folder, n), "rb").read()[:100] for n in os.listdir(folder)}

            e2e.wait_until(done, lambda: "%s (folder: %s, stderr: %s)" % (
                path, contents() if os.path.isdir(folder) else None, c.stderr()))

        self.click(wid, 600, 400)
        saved("save.json", {"save": 1})
        line = service.wait_line("notify ")
        self.assertEqual(json.loads(line.split(" ", 2)[2])["summary"], "Download complete")
        self.assertIn("save.json was saved in " + folder, line)

        # A second click saves a second file under a name of its own.
        self.click(wid, 600, 400)
        saved("save (1).json", {"save": 2})
        with open(os.path.join(folder, "save.json")) as f:
            self.assertEqual(json.load(f), {"save": 1})
        # Nothing in the home folder itself (the toolkit keeps its caches in .cache).
        self.assertEqual([n for n in os.listdir(home) if not os.path.isdir(os.path.join(home, n))], [])
        self.assertEqual(c.stderr(), "")

    # --- an answers file that is not a regular file ---

    def test_answers_file_that_is_a_fifo_or_a_link_to_a_device_is_asked_again_and_written_anew(self):
        # Read at the first request: a FIFO would hold the main thread, so no
        # dialog; /dev/zero would fill the memory.
        path = self.answers_file()
        cases = [
            ("FIFO", os.mkfifo, "not a regular file (a FIFO)"),
            ("link to /dev/zero", lambda p: os.symlink("/dev/zero", p), "not a regular file (a character device)"),
        ]
        os.makedirs(os.path.dirname(path))
        for name, make, reason in cases:
            with self.subTest(name):
                # A client of an earlier case that hangs keeps no lock.
                for other in self.clients:
                    other.stop()
                if os.path.lexists(path):
                    os.remove(path)
                make(path)
                self.site.clear()
                self.site.index = asking()
                c = self.start()
                guard = e2e.MemoryGuard(c.proc.pid)
                self.addCleanup(guard.stop)
                wid = e2e.wait_until(lambda: guard.check() and e2e.windows(c.proc.pid),
                                     lambda: "the window (stderr: %s)" % c.stderr())[0]
                self.site.report("ready")
                self.click(wid, 600, 400)
                dialog = e2e.wait_until(lambda: guard.check() and self.dialog(c),
                                        lambda: "the dialog (page: %s, stderr: %s)" % (self.site.posted, c.stderr()))
                self.assertEqual(dialog["title"], "Use your microphone?")
                self.assertEqual(c.stderr().splitlines(),
                                 ["permission answers not read, asking again: %s: %s" % (path, reason)])
                subprocess.run([ARGS.dialogs, "press", str(c.proc.pid), "Allow"], check=True)
                self.assertEqual(self.site.report("microphone1"), "allowed")
                # A new file renamed over the entry, not written into it.
                self.assertFalse(os.path.islink(path))
                self.assertTrue(os.path.isfile(path))
                with open(path) as f:
                    self.assertIn(ORIGIN + " microphone allow\n", f.read())
                subprocess.run([ARGS.helper, "close", wid], check=True)
                self.assertEqual(c.proc.wait(timeout=30), 0)
                self.assertEqual(len(c.stderr().splitlines()), 1, c.stderr())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--notifications", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--dialogs", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
