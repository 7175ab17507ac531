#!/usr/bin/env python3
"""The real client on a handheld's screen, 1280 by 800, under its own X
server with a real window manager (window_state_e2e_test.Display), in and out
of the game mode of a gamescope session: there the window fills the screen
and the saved window state of the desktop stays as it was; elsewhere the
window opens and is kept as before."""
import argparse
import os
import subprocess
import sys
import unittest

import window_state_e2e_test
from window_state_e2e_test import KEYS_PAGE, STATE_FILE, WindowStateTest
from e2e import wait_until  # found through the path window_e2e_test sets

ARGS = None
HANDHELD = (1280, 800)
# A state the desktop left: it fits the handheld's screen.
SAVED = b"[window]\nwidth=1000\nheight=700\nx=100\ny=50\nmaximized=false\nfullscreen=false\n"
GAME_MODE = [
    ("gamescope session", {"XDG_CURRENT_DESKTOP": "gamescope"}),
    ("started by gamescope", {"GAMESCOPE_WAYLAND_DISPLAY": "gamescope-0"}),
]
DESKTOP = {"XDG_CURRENT_DESKTOP": "", "GAMESCOPE_WAYLAND_DISPLAY": ""}
# The background of the client's own pages (light theme).
OWN_PAGE = "F4F2F7"


class GameModeTest(WindowStateTest):
    SCREEN_SIZE = HANDHELD

    def state_file(self):
        """The saved state's bytes and time of change."""
        path = os.path.join(self.data, STATE_FILE)
        with open(path, "rb") as f:
            return f.read(), os.stat(path).st_mtime_ns

    def wait_fullscreen(self, wid):
        self.wait_states(wid, {"_NET_WM_STATE_FULLSCREEN"})
        wait_until(lambda: self.geometry(wid) == (0, 0) + HANDHELD,
                   lambda: "the window to fill the screen, have %s" % (self.geometry(wid),))

    def test_game_mode_fills_the_screen_f11_works_and_the_saved_state_stays(self):
        for name, env in GAME_MODE:
            with self.subTest(name):
                self.write_state(SAVED)
                before = self.state_file()
                c, wid = self.start_shown(**env)
                self.wait_fullscreen(wid)
                # F11 leaves fullscreen and comes back.
                self.display.run("xdotool", "mousemove", "--window", wid, "10", "10")
                self.display.run("xdotool", "key", "F11")
                self.wait_states(wid, absent={"_NET_WM_STATE_FULLSCREEN"})
                self.display.run("xdotool", "key", "F11")
                self.wait_fullscreen(wid)
                self.close(c, wid)
                self.assertEqual(self.state_file(), before, "the saved window state was written")
                self.assertEqual(self.lines_naming(c, "window state"), [])

    def test_elsewhere_the_saved_state_is_used_and_written_as_before(self):
        self.site.index = KEYS_PAGE
        for name, env in [("no session variables", DESKTOP), ("the handheld's desktop", {"XDG_CURRENT_DESKTOP": "KDE"})]:
            with self.subTest(name):
                self.write_state(SAVED)
                c, wid = self.start_shown(**env)
                wait_until(lambda: self.geometry(wid)[2:] == (1000, 700),
                           lambda: "the saved size, have %s" % (self.geometry(wid),))
                self.assertNotIn("_NET_WM_STATE_FULLSCREEN", self.states(wid))
                self.display.run("xdotool", "windowsize", wid, "900", "650")
                wait_until(lambda: self.geometry(wid)[2:] == (900, 650), "the resize")
                self.let_go(wid)
                self.close(c, wid)
                self.assertIn(b"width=900\n", self.state_file()[0])

    def test_offline_page_fills_the_handheld_screen_in_game_mode(self):
        self.site.close()
        c = self.start(**GAME_MODE[0][1])
        wid = self.window(c)
        self.wait_fullscreen(wid)
        shot = os.path.join(ARGS.artifacts, "game-mode-offline-page.png")

        def painted():
            subprocess.run(["import", "-display", self.display.name, "-window", "root", shot], check=True)
            corner = subprocess.run(["convert", shot, "-format", "%[hex:p{10,10}]", "info:"], capture_output=True,
                                    text=True, check=True).stdout.strip()
            return corner.upper().startswith(OWN_PAGE)

        wait_until(painted, "the offline page on the whole screen")
        self.close(c, wid)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    window_state_e2e_test.ARGS = window_state_e2e_test.base.ARGS = ARGS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
