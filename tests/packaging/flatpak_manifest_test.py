#!/usr/bin/env python3
"""What can be checked of the Flatpak manifest without its runtime: it parses
as flatpak-builder reads it, the sources it names exist, and the files it
names are there in an installation of the built client under /app.
    flatpak_manifest_test.py MANIFEST BUILD-DIR CMAKE"""
import configparser
import glob
import json
import os
import subprocess
import sys
import tempfile
import unittest

MANIFEST, BUILD, CMAKE = sys.argv[1:4]
APP_ID = "com.ostrel.mournvale"
# What the sandbox lets the client reach; a change of these permissions
# changes this list in the same commit. Notifications and links go through
# the desktop portals, which need no permission.
PERMISSIONS = {
    "--share=network",            # the game and its servers
    "--share=ipc",                # shared memory for X11
    "--socket=wayland",
    "--socket=fallback-x11",      # X11 where no Wayland compositor runs (gamescope's game mode)
    "--socket=pulseaudio",        # the game's sound and voice chat
    "--device=all",               # game controllers under /dev/input
    "--filesystem=xdg-download",  # files the game gives the player
}


def flatpak_builder(option):
    # flatpak-builder makes its state folder where it runs: in a scratch one.
    with tempfile.TemporaryDirectory() as scratch:
        return subprocess.run(["flatpak-builder", option, os.path.abspath(MANIFEST)], capture_output=True, text=True,
                              cwd=scratch)


class FlatpakManifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shown = flatpak_builder("--show-manifest")
        # flatpak-builder warns of properties it does not know, and goes on.
        cls.parse_errors = (shown.returncode, shown.stderr)
        cls.manifest = json.loads(shown.stdout) if shown.returncode == 0 else None
        cls.stage = tempfile.TemporaryDirectory()
        cls.app = os.path.join(cls.stage.name, "app")
        cls.installed = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.app], capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.stage.cleanup()

    def setUp(self):
        self.assertEqual(self.parse_errors, (0, ""))
        self.assertEqual(self.installed.returncode, 0, self.installed.stderr)

    def test_parses_with_the_application_id_and_the_gnome_runtime(self):
        self.assertEqual(self.manifest["id"], APP_ID)
        self.assertEqual(self.manifest["runtime"], "org.gnome.Platform")
        self.assertEqual(self.manifest["sdk"], "org.gnome.Sdk")
        self.assertEqual(set(self.manifest["finish-args"]), PERMISSIONS)

    def test_sources_it_names_exist(self):
        sources = flatpak_builder("--show-deps").stdout.split()
        self.assertTrue(sources)
        base = os.path.dirname(os.path.abspath(MANIFEST))
        for source in sources:
            path = os.path.normpath(os.path.join(base, source))
            self.assertTrue(os.path.exists(path), path)
        # The client's own module builds this source tree.
        client = self.manifest["modules"][-1]
        tree = os.path.normpath(os.path.join(base, client["sources"][0]["path"]))
        with open(os.path.join(tree, "CMakeLists.txt")) as f:
            self.assertIn("project(mournvale", f.read())

    def test_files_it_names_are_installed_under_app(self):
        command = os.path.join(self.app, "bin", self.manifest["command"])
        self.assertTrue(os.access(command, os.X_OK), command)
        desktop = os.path.join(self.app, "share", "applications", self.manifest["rename-desktop-file"])
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(desktop)
        self.assertEqual(entry["Desktop Entry"]["Exec"].split()[0], self.manifest["command"])
        self.assertEqual(entry["Desktop Entry"]["Icon"], self.manifest["rename-icon"])
        icons = glob.glob(os.path.join(self.app, "share", "icons", "hicolor", "*", "apps",
                                       self.manifest["rename-icon"] + ".png"))
        self.assertTrue(icons, "no icon named %s" % self.manifest["rename-icon"])
        self.assertTrue(os.path.isfile(os.path.join(self.app, "share", "metainfo", APP_ID + ".metainfo.xml")))
        # The web process module, where the client looks for it beside itself.
        self.assertTrue(os.path.isfile(os.path.join(self.app, "lib", "mournvale", "mournvale-frame-guard.so")))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
