#!/usr/bin/env python3
"""A game controller in the real client, under the X server of the test run:
an evdev pad emulated through umockdev (tests/support/gamepad.py) reaches the
engine's Gamepad API, and so a page of the game's origin and the client's own
offline page. The test moves the pad only once the page is ready, and waits
for what the page saw."""
import argparse
import json
import os
import subprocess
import sys
import unittest

import recovery_e2e_test
import window_e2e_test
from e2e import Site, wait_until  # on the path window_e2e_test sets
import gamepad
from gamepad import ABS_HAT0X, ABS_HAT0Y, ABS_X, ABS_Y, BTN_EAST, BTN_SOUTH, EV_ABS, EV_KEY, STICK_MAX

ARGS = None
ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets")

HEAD = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Pad test</title>
<script>
// Reports are separate requests that may arrive in any order: each carries
// its place in the order the page sent them.
var sent = 0;
function report(name, value) {
  fetch('/report?n=' + sent++ + '&' + name + '=' + encodeURIComponent(JSON.stringify(value))).catch(function () {});
}
</script></head>"""

# Reports every change of what navigator.getGamepads() shows.
PAD_STATE = HEAD + """<body style="margin:0;background:#225;color:#fff;font:32px sans-serif"><h1>Pad</h1>
<script>
var last = '';
function look() {
  var pads = Array.prototype.filter.call(navigator.getGamepads(), Boolean).map(function (p) {
    return {id: p.id, mapping: p.mapping, axes: p.axes.slice(0, 2),
            pressed: p.buttons.map(function (b, i) { return b.pressed ? i : -1; }).filter(function (i) {
              return i >= 0; })};
  });
  var text = JSON.stringify(pads);
  if (text !== last) { last = text; report('pads', pads); }
  requestAnimationFrame(look);
}
report('ready', true);
look();
</script></body></html>"""

# Three controls and one that dismisses, worked by the client's own
# controller script (assets/gamepad_navigation.js, as the client's pages
# carry it); the page reports where the focus goes and what is pressed.
def controls_page():
    with open(os.path.join(ASSETS, "gamepad_navigation.js")) as f:
        script = f.read()
    return HEAD + """<body style="margin:0;background:#252;color:#fff;font:32px sans-serif">
<button>One</button> <button>Two</button> <a href="#three">Three</a> <button disabled>Off</button>
<p><button data-gamepad-back>Close</button></p>
<script>
document.addEventListener('focusin', function (e) { report('focus', e.target.textContent); });
document.addEventListener('click', function (e) { e.preventDefault(); report('pressed', e.target.textContent); });
report('ready', true);
</script>
<script>%s</script></body></html>""" % script


def press(button):
    return [(EV_KEY, button, 1)], [(EV_KEY, button, 0)]


def push(axis, value):
    return [(EV_ABS, axis, value)], [(EV_ABS, axis, 0)]


class GamepadTest(recovery_e2e_test.ClientCase):
    def setUp(self):
        super().setUp()
        self.pad = gamepad.Gamepad(ARGS.gamepad)
        self.closers.append(self.pad.close)

    def focus_window(self, pid):
        """Input reaches a web view only while its window has the focus."""
        wid = window_e2e_test.find_window(pid)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)

    def start(self):
        env = dict(os.environ, XDG_DATA_HOME=self.data)
        helper = subprocess.Popen(self.pad.command(ARGS.client), env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.closers.append(lambda: (helper.kill(), helper.wait()))
        self.focus_window(wait_until(lambda: recovery_e2e_test.client_below(helper.pid),
                                     "the client under the pad's helper"))

    def reports_after(self, n, name):
        """The values of the page's reports `name` sent after its report n."""
        return [(int(q["n"]), json.loads(q[name])) for q in self.site.reports_with(name) if int(q["n"]) > n]

    def wait_reported(self, after, name, value, what):
        """The place of the first report `name` with `value` sent after report
        `after`."""
        found = wait_until(lambda: [n for n, v in self.reports_after(after, name) if v == value],
                           lambda: "%s: %s %r (the page sent %s)" % (what, name, value,
                                                                       self.reports_after(after, name)))
        return min(found)

    def test_button_press_and_stick_movement_reach_the_game_page(self):
        self.site = Site(PAD_STATE, every_path=True)
        self.start()
        self.site.wait_report("ready")
        pad = {"id": gamepad.NAME, "mapping": "standard"}
        # Each step leaves the pad in a state it was in at no earlier step.
        steps = [
            ("A pressed", [(EV_KEY, BTN_SOUTH, 1)], dict(pad, axes=[0, 0], pressed=[0])),
            ("A let go", [(EV_KEY, BTN_SOUTH, 0)], dict(pad, axes=[0, 0], pressed=[])),
            ("left stick right", [(EV_ABS, ABS_X, STICK_MAX)], dict(pad, axes=[1, 0], pressed=[])),
            ("left stick up", [(EV_ABS, ABS_X, 0), (EV_ABS, ABS_Y, -STICK_MAX - 1)],
             dict(pad, axes=[0, -1], pressed=[])),
            ("D-pad down and B", [(EV_ABS, ABS_Y, 0), (EV_ABS, ABS_HAT0Y, 1), (EV_KEY, BTN_EAST, 1)],
             dict(pad, axes=[0, 0], pressed=[1, 13])),
        ]
        at = -1
        for what, events, seen in steps:
            self.pad.send(*events)
            at = self.wait_reported(at, "pads", [seen], what)

    def test_controller_moves_the_focus_and_presses_on_the_offline_page(self):
        # The game's site is down: the client shows its offline page.
        d = self.driver(binary=self.pad.wrapper(ARGS.client))
        title = "Mournvale can't connect"
        self.assertIsNotNone(d.wait_page(title), "the offline page did not appear")
        # Now the site answers the client's retry with 204 No Content: the
        # engine keeps the page it has, and the client makes no more retries
        # of its own. What loads the game from here on is the page's button.
        self.site = Site("", every_path=True)
        self.site.status = 204
        wait_until(lambda: self.site.pages(), "the client's retry")
        page = d.wait_page(title, mark=True)
        self.assertIsNotNone(page)
        self.assertEqual(page["activeHref"], recovery_e2e_test.ORIGIN)
        self.focus_window(d.client_pid())

        blur = "document.activeElement.blur(); return document.activeElement === document.body;"
        focused = "return window.mvTestMark === true && document.activeElement.textContent;"
        for what, (down, up) in [("D-pad down", push(ABS_HAT0Y, 1)), ("left stick down", push(ABS_Y, STICK_MAX)),
                                 ("D-pad left", push(ABS_HAT0X, -1))]:
            with self.subTest(what):
                # As after a touch on the page: nothing has the focus.
                self.assertTrue(d.script(blur))
                self.pad.send(*down)
                wait_until(lambda: d.script(focused) == "Try again",
                           lambda: "the button to take the focus (has %r)" % d.script(focused))
                self.pad.send(*up)
        self.assertIsNotNone(recovery_e2e_test.screenshot_of_own_page("gamepad-offline-page.png", d.client_pid()))

        # A presses the focused button, which loads the game.
        self.site.status = 200
        self.site.index = window_e2e_test.INDEX
        self.assertTrue(d.script("return window.mvTestMark === true"), "the offline page was replaced")
        self.pad.send(*press(BTN_SOUTH)[0])
        self.assertIsNotNone(self.site.wait_report("script", "ran"), "A did not load the game")
        self.assertIsNotNone(d.wait_page("Test site"))

    def test_controller_works_every_control_of_a_page_in_order(self):
        self.site = Site(controls_page(), every_path=True)
        self.start()
        at = self.wait_reported(-1, "ready", True, "the page")
        steps = [
            ("D-pad down takes the first control", push(ABS_HAT0Y, 1), "focus", "One"),
            ("left stick down moves on", push(ABS_Y, STICK_MAX), "focus", "Two"),
            ("D-pad right moves on, to a link", push(ABS_HAT0X, 1), "focus", "Three"),
            ("past the disabled button to the last", push(ABS_Y, STICK_MAX), "focus", "Close"),
            ("left stick up moves back", push(ABS_Y, -STICK_MAX - 1), "focus", "Three"),
            ("D-pad left moves back", push(ABS_HAT0X, -1), "focus", "Two"),
            ("A presses the focused control", press(BTN_SOUTH), "pressed", "Two"),
            ("B presses the one that dismisses", press(BTN_EAST), "pressed", "Close"),
        ]
        for what, (down, up), name, value in steps:
            self.pad.send(*down)
            at = self.wait_reported(at, name, value, what)
            self.pad.send(*up)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--gamepad", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    window_e2e_test.ARGS = recovery_e2e_test.ARGS = ARGS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
