#!/usr/bin/env python3
"""The real client under the X server of the test run when its game site on
127.0.0.1:47801 is down, comes up late, or its web content process is killed.
What the client's own pages say is read back through WebDriver
(WebKitWebDriver starts the client with automation allowed); what the game
page saw is reported to the local site."""
import argparse
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import window_e2e_test
from window_e2e_test import PORT, Client, site
from e2e import descendants, find_window, player_locale, wait_for, wait_until, web_processes  # on the path window_e2e_test sets

ARGS = None
DRIVER_PORT = 47811
ORIGIN = "http://127.0.0.1:%d/" % PORT
# The client's first retry after a failed load comes this long after it.
FIRST_RETRY_SECONDS = 2

# What the page shows, in one round trip. A page of the client's own that is
# shown again is a new document, without the mark a test may set (MARK).
MARK = "window.mvTestMark = true;"
PAGE_STATE = """
var active = document.activeElement;
var q = function (s) { var e = document.querySelector(s); return e ? e.textContent : null; };
return {href: location.href, title: document.title, heading: q('h1'), reason: q('.reason'), next: q('#next'),
        active: active ? active.textContent : null, activeHref: active ? active.getAttribute('href') : null,
        resources: performance.getEntriesByType('resource').length, marked: window.mvTestMark === true};
"""

# The smallest text the page shows, and the size it is shown at.
SMALLEST_TEXT = """
var smallest = null;
var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (var node = walker.nextNode(); node; node = walker.nextNode()) {
  var element = node.parentElement;
  if (!node.textContent.trim() || !element.getClientRects().length) continue;
  var size = parseFloat(getComputedStyle(element).fontSize);
  if (!smallest || size < smallest.size) smallest = {size: size, text: node.textContent.trim()};
}
return {smallest: smallest, size: [innerWidth, innerHeight]};
"""

# A command from the page, through the page interface every page receives.
INVOKE = """
var done = arguments[0];
window.__KESTREL_INTERNALS__.invoke('plugin:app|version').then(
    function (v) { done('granted ' + v); }, function (e) { done('refused: ' + e); });
"""


def client_below(parent):
    """The test client's process below process `parent`, or None."""
    client = os.path.realpath(ARGS.client)
    for pid in descendants(parent):
        try:
            if os.path.realpath("/proc/%d/exe" % pid) == client:
                return pid
        except OSError:
            continue
    return None


class Driver:
    """WebKitWebDriver with one session, whose browser is the test client
    (started through `binary`, when given, which runs the client), in the
    environment `base_env` (the test's own by default)."""

    def __init__(self, data_home, base_env=None, binary=None, port=DRIVER_PORT):
        self.port = port
        env = dict(base_env or os.environ, KESTREL_WEBVIEW_AUTOMATION="true", XDG_DATA_HOME=data_home)
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)

        def ready():
            try:
                return self.call("GET", "/status")
            except OSError:
                return None

        wait_until(ready, "WebKitWebDriver to answer", timeout=20)
        caps = {"webkitgtk:browserOptions": {"binary": binary or ARGS.client, "args": []}}
        answer = self.call("POST", "/session", {"capabilities": {"alwaysMatch": caps}})
        self.session = answer["value"]["sessionId"]

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.load(r)
        except urllib.error.HTTPError as e:
            return json.load(e)

    def script(self, text, asynchronous=False):
        kind = "async" if asynchronous else "sync"
        answer = self.call("POST", "/session/%s/execute/%s" % (self.session, kind), {"script": text, "args": []})
        value = answer.get("value")
        if isinstance(value, dict) and "error" in value:
            return None
        return value

    def wait_page(self, title, timeout=30, marked=None, mark=False):
        """The state of the page once it has `title` (and, when `marked` is
        given, carries the mark or not), or None after `timeout`. With `mark`
        the page that is returned carries the mark from then on."""
        def shown():
            state = self.script((MARK if mark else "") + PAGE_STATE)
            if state and state["title"] == title and marked in (None, state["marked"]):
                return state
            return None

        return wait_for(shown, timeout, interval=0.2)

    def client_pid(self):
        return client_below(self.proc.pid)

    def close(self):
        pid = self.client_pid()
        try:
            self.call("DELETE", "/session/%s" % self.session)
        except OSError:
            pass
        self.proc.kill()
        self.proc.wait()
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def _zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def kill_web_processes(pid):
    victims = web_processes(pid)
    for p in victims:
        os.kill(p, signal.SIGKILL)
    return victims


# The background of the client's own pages in the light and dark themes.
LIGHT_BACKGROUND = "F4F2F7"
DARK_BACKGROUND = "17131F"


def screenshot_of_own_page(name, pid, background=LIGHT_BACKGROUND, timeout=60):
    """Captures the screen once the client's window shows one of its own
    pages (its corner has the pages' background colour) and keeps the
    capture in the build tree."""
    path = os.path.join(ARGS.artifacts, name)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", find_window(pid)], capture_output=True,
                              text=True, check=True).stdout
    pos = dict(line.split("=", 1) for line in geometry.split())
    x, y = int(pos["X"]) + 10, int(pos["Y"]) + 10

    def shown():
        subprocess.run(["import", "-window", "root", path], check=True)
        colour = subprocess.run(["convert", path, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"],
                                capture_output=True, text=True, check=True).stdout.strip()
        return colour.upper().startswith(background)

    return path if wait_for(shown, timeout, interval=0.5) else None


class ClientCase(unittest.TestCase):
    """A data directory, the site when a test starts it, and what a test
    starts (drivers, clients), closed in reverse order."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.tmp.name, "data")
        self.site = None
        self.closers = []

    def tearDown(self):
        for close in reversed(self.closers):
            close()
        if self.site:
            self.site.close()
        self.tmp.cleanup()

    def start_site(self):
        self.site = site()
        return self.site

    def driver(self, base_env=None, binary=None, port=DRIVER_PORT, data=None):
        d = Driver(data or self.data, base_env, binary, port)
        self.closers.append(d.close)
        return d

    def client(self):
        c = Client(self.data)
        self.closers.append(c.kill)
        return c

    def recording_client(self):
        """A program for a driver to start (see Driver) that runs the client
        with its standard output and error in files of the test, and the
        paths of those files."""
        program, out, err = (os.path.join(self.tmp.name, name) for name in ("client.sh", "client.out", "client.err"))
        with open(program, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\" >%s 2>%s\n" % tuple(shlex.quote(p) for p in (ARGS.client, out, err)))
        os.chmod(program, 0o755)
        return program, out, err

    def game_loads(self, count, timeout=30):
        return self.site.wait(lambda: len([q for q in self.site.reports_with("script") if q["script"] == "ran"]) >= count,
                              timeout)


class RecoveryTest(ClientCase):
    def assert_refused_every_command(self, driver):
        # A script the page is replaced under has no answer; it is run again.
        self.assertEqual(wait_for(lambda: driver.script(INVOKE, asynchronous=True)),
                         "refused: Command plugin:app|version not allowed by ACL")

    def test_site_down_at_start_shows_offline_page_then_the_game_loads_on_its_own(self):
        d = self.driver()
        page = d.wait_page("Mournvale can't connect", mark=True)
        self.assertIsNotNone(page, "the offline page did not appear")
        self.assertEqual(page["heading"], "Mournvale can't reach its servers")
        self.assertIn("Connection refused", page["reason"])
        self.assertRegex(page["next"], r"^Trying again in \d+ s$")
        self.assertEqual(page["active"], "Try again", "the button does not have the keyboard focus")
        self.assertEqual(page["activeHref"], ORIGIN)
        # It stands in for the failed address, loads nothing and is granted
        # nothing, like the game site itself.
        self.assertEqual(page["href"], ORIGIN)
        self.assertEqual(page["resources"], 0)
        self.assert_refused_every_command(d)
        self.assertIsNotNone(screenshot_of_own_page("recovery-offline.png", d.client_pid()),
                             "the offline page was not painted")

        # The site stays down until a retry has failed and the offline page
        # is shown anew (at once if that happened during the checks above);
        # the retry it announces then finds the site up.
        again = d.wait_page("Mournvale can't connect", marked=False)
        self.assertIsNotNone(again, "the offline page was not shown again after a retry")
        self.start_site()
        announced = re.search(r"(\d+) s", again["next"] or "")
        announced = int(announced.group(1)) if announced else 0
        self.assertTrue(self.game_loads(1, timeout=announced + 30), "the game did not load once its site was up")
        self.assertIsNotNone(d.wait_page("Test site"))

    def test_offline_page_speaks_the_players_language_and_english_when_none_fits(self):
        german = {"title": "Mournvale kann keine Verbindung herstellen",
                  "heading": "Mournvale erreicht seine Server nicht",
                  "message": "Prüfe deine Internetverbindung. Das Spiel lädt von selbst, sobald sie wieder da ist.",
                  "next": r"^Neuer Versuch in \d+ s$", "active": "Erneut versuchen", "lang": "de"}
        english = {"title": "Mournvale can't connect", "heading": "Mournvale can't reach its servers",
                   "message": "Check your internet connection. The game will load on its own as soon as it is back.",
                   "next": r"^Trying again in \d+ s$", "active": "Try again", "lang": "en"}
        cases = [
            # (name, what LANGUAGE says or None, the page)
            ("de", "de", german),
            ("de-from-lang", None, german),
            ("none-fits", "ja", english),
        ]
        for number, (name, language, expected) in enumerate(cases):
            with self.subTest(name):
                env = player_locale("de_DE.UTF-8")
                if language:
                    env["LANGUAGE"] = language
                # A port of its own for each client: the last one's driver
                # and engine processes may still hold theirs while they go.
                d = self.driver(env, port=DRIVER_PORT + 1 + number, data=os.path.join(self.data, name))
                page = d.wait_page(expected["title"])
                self.assertIsNotNone(page, "the offline page did not appear in the expected language")
                self.assertEqual(page["heading"], expected["heading"])
                self.assertRegex(page["next"], expected["next"])
                self.assertEqual(page["active"], expected["active"])
                self.assertEqual(d.script("return document.querySelector('h1 + p').textContent;"), expected["message"])
                self.assertEqual(d.script("return document.documentElement.lang;"), expected["lang"])
                self.assertIsNotNone(screenshot_of_own_page("recovery-offline-%s.png" % name, d.client_pid()),
                                     "the offline page was not painted")
                # The next client starts once this one and every process of
                # its engine are gone, so that none of them still holds the
                # data directory's lock or the client's name on the bus.
                pid = d.client_pid()
                tree = [pid] + descendants(pid)
                d.close()
                self.closers.remove(d.close)
                for p in tree:
                    try:
                        os.kill(p, signal.SIGKILL)
                    except OSError:
                        pass
                wait_until(lambda: all(not os.path.exists("/proc/%d" % p) or _zombie(p) for p in tree),
                           "the client and its engine's processes to end")

    def test_offline_page_text_is_at_least_12px_from_a_handheld_screen_to_the_smallest_window(self):
        d = self.driver()
        self.assertIsNotNone(d.wait_page("Mournvale can't connect"), "the offline page did not appear")
        wid = find_window(d.client_pid())
        # The window's default size is a handheld's whole screen; the
        # smallest it can be made is 400 by 600.
        for width, height in [(1280, 800), (400, 600)]:
            with self.subTest(size=(width, height)):
                subprocess.run(["xdotool", "windowsize", "--sync", wid, str(width), str(height)], check=True)
                shown = wait_until(lambda: (lambda s: s if s and s["size"] == [width, height] else None)(
                    d.script(SMALLEST_TEXT)), "the page at %dx%d" % (width, height))
                self.assertGreaterEqual(shown["smallest"]["size"], 12, shown["smallest"])

    def test_offline_page_follows_a_dark_desktop(self):
        portal = subprocess.Popen([ARGS.portal, "1"], stdout=subprocess.PIPE, text=True)
        self.closers.append(lambda: (portal.kill(), portal.wait()))
        self.assertEqual(portal.stdout.readline().strip(), "ready")
        c = self.client()
        self.assertIsNotNone(screenshot_of_own_page("recovery-offline-dark.png", c.proc.pid, DARK_BACKGROUND),
                             "the offline page is not dark on a dark desktop")

    def test_http_error_page_of_the_site_is_shown_as_it_is(self):
        site = self.start_site()
        site.status = 503
        program, out_path, err_path = self.recording_client()
        d = self.driver(binary=program)
        self.assertIsNotNone(d.wait_page("Test site", mark=True), "the site's own error page was not shown")
        self.assertTrue(self.game_loads(1), "the site's own error page was not shown")
        # WebDriver answered once the page had loaded: a retry the client
        # planned for that load is due FIRST_RETRY_SECONDS later at the
        # latest. A read of the page begun after that is handled once the
        # client's timer has fired, and the second of two reads begun then
        # certainly is; WebDriver answers a read only after a load that is
        # under way has ended, so a retry would have replaced the marked
        # document by the time the second read is answered.
        due = time.monotonic() + FIRST_RETRY_SECONDS
        wait_until(lambda: time.monotonic() >= due, "the time a retry would be due")
        d.script(PAGE_STATE)
        state = d.script(PAGE_STATE) or {}
        self.assertEqual((state.get("title"), state.get("href"), state.get("marked")), ("Test site", ORIGIN, True),
                         "the error page was replaced")
        self.assertEqual([p for p, h in site.pages()], ["/"], site.pages())
        self.assertIsNotNone(d.client_pid(), "the client ended")
        d.close()
        self.closers.remove(d.close)
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            out, err = out.read(), err.read()
        self.assertEqual(out, b"")
        self.assertNotIn(b"web content process", err)

    def test_killed_web_process_is_replaced_and_the_game_loads_again(self):
        self.start_site()
        c = self.client()
        self.assertTrue(self.game_loads(1))
        self.assertTrue(kill_web_processes(c.proc.pid), "no web process found")
        self.assertTrue(self.game_loads(2), "the game did not load again after its web process was killed")
        self.assertIsNone(c.proc.poll())
        self.assertTrue(web_processes(c.proc.pid), "no new web process")
        c.kill()
        out, err = c.output()
        self.assertEqual(out, b"")
        lines = [l for l in err.decode().splitlines() if l.startswith("web content process")]
        self.assertEqual(lines, ["web content process ended: crashed; reloading the page"])

    def test_two_kills_in_quick_succession_show_stopped_page_whose_button_reloads(self):
        # A crashed web process ends a WebDriver session, so this client runs
        # on its own: the page is recognised on screen and its button used
        # from the keyboard, as a player would.
        self.start_site()
        c = self.client()
        self.assertTrue(self.game_loads(1))
        self.assertTrue(kill_web_processes(c.proc.pid))
        self.assertTrue(self.game_loads(2), "the game did not load again after the first kill")
        self.assertTrue(kill_web_processes(c.proc.pid))
        self.assertIsNotNone(screenshot_of_own_page("recovery-stopped.png", c.proc.pid),
                             "the stopped page was not shown")

        # The player presses Enter: the focused button reloads the game. The
        # key follows the focus change, which --sync waits for.
        subprocess.run(["xdotool", "windowfocus", "--sync", find_window(c.proc.pid)], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        self.assertTrue(self.game_loads(3), "the Reload button did not load the game")
        # The client's own loads (the start, the reload after the first
        # crash) name no referrer; the button is a link on the page that
        # stands in for the site, so its load names the site. A reload of
        # the stopped page of its own would come at once, before the
        # player's key: it is among the loads before the button's.
        loads = [h.get("Referer") for p, h in self.site.pages() if p == "/"]
        before_button = loads[:loads.index(ORIGIN)] if ORIGIN in loads else loads
        self.assertEqual(len(before_button), 2, "the stopped page reloaded itself: %s" % loads)
        self.assertEqual(loads, [None, None, ORIGIN], "the loads were not the start, the reload and the button's")
        c.kill()
        out, err = c.output()
        self.assertEqual(out, b"")
        lines = [l for l in err.decode().splitlines() if l.startswith("web content process")]
        self.assertEqual(lines, ["web content process ended: crashed; reloading the page",
                                 "web content process ended: crashed; it ended twice within a minute, "
                                 "showing the stopped page"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--portal", required=True)
    ARGS, rest = parser.parse_known_args()
    window_e2e_test.ARGS = ARGS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
