"""Stand-ins for what the desktop gives a client: the player's default web
browser and mail program (a desktop entry in a private data directory that
records the address it was started with) and, in desktop_standins.Notifications,
the notification service on the session bus (the program built from
tests/desktop/fake_notifications.c)."""
import os
import subprocess
import threading

import e2e

RECORDER = """#!/bin/sh
# Appends the address the desktop opened to the record, one per line.
printf '%s\\n' "$1" >> "$(dirname "$0")/opened"
"""

ENTRY = """[Desktop Entry]
Type=Application
Name=Stand-in browser
Exec={exec} %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;
NoDisplay=true
"""

ASSOCIATIONS = """[Default Applications]
x-scheme-handler/http=standin-browser.desktop
x-scheme-handler/https=standin-browser.desktop
x-scheme-handler/mailto=standin-browser.desktop
"""


class Browser:
    """The player's default browser for http, https and mailto: a desktop
    entry in `root`/data/applications (the client's XDG_DATA_HOME) named by
    the private mimeapps.list of `root`/config (its XDG_CONFIG_HOME)."""

    def __init__(self, root):
        self.data_home = os.path.join(root, "data")
        self.config_home = os.path.join(root, "config")
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        os.makedirs(self.config_home, exist_ok=True)
        self.recorder = os.path.join(root, "standin-browser")
        self.record = os.path.join(root, "opened")
        with open(self.recorder, "w") as f:
            f.write(RECORDER)
        os.chmod(self.recorder, 0o755)
        with open(os.path.join(applications, "standin-browser.desktop"), "w") as f:
            f.write(ENTRY.format(exec=self.recorder))
        for directory in (self.config_home, applications):
            with open(os.path.join(directory, "mimeapps.list"), "w") as f:
                f.write(ASSOCIATIONS)

    def env(self):
        return {"XDG_DATA_HOME": self.data_home, "XDG_CONFIG_HOME": self.config_home}

    def opened(self):
        """The addresses opened so far, in the order the stand-in ran."""
        try:
            with open(self.record) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_opened(self, address, timeout=30):
        return e2e.wait_until(lambda: address in self.opened(),
                              lambda: "the browser to open %s (opened: %s)" % (address, self.opened()), timeout)


class Notifications:
    """The desktop notification service: `program` owns
    org.freedesktop.Notifications on the session bus of the test run and
    prints one line per call it receives ("notify <id> <json>", "close <id>");
    a line "invoke <id> <action>" or "dismiss <id>" written to it emits
    ActionInvoked or NotificationClosed. `options` go to the program
    ("--slow-first-ms=100": its first answer comes that late)."""

    def __init__(self, program, *options):
        self.proc = subprocess.Popen([program, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        self.cond = threading.Condition()
        first = self.proc.stdout.readline().strip()
        if first != "ready":
            raise AssertionError("the stand-in notification service did not start: %r" % first)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, prefix, timeout=30):
        """The first line received that starts with `prefix`."""
        def match():
            return next((l for l in self.lines if l.startswith(prefix)), None)

        with self.cond:
            found = self.cond.wait_for(match, timeout)
        if not found:
            raise AssertionError("the notification service received no %r (got %s)" % (prefix, self.lines))
        return found

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.kill()
        self.proc.wait()


class SoundServer:
    """A sound server with one microphone, so that the engine finds a capture
    device to ask about: PulseAudio on a private socket in `root` with a null
    source. The client reaches it through env()."""

    def __init__(self, root):
        self.root = os.path.join(root, "sound")
        os.makedirs(self.root, mode=0o700, exist_ok=True)
        self.socket = os.path.join(self.root, "native")
        script = os.path.join(self.root, "default.pa")
        with open(script, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n" % self.socket)
            f.write("load-module module-null-source source_name=standin_microphone\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.root, HOME=self.root)
        self.proc = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-F", script],
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        e2e.wait_until(lambda: os.path.exists(self.socket) or self.proc.poll() is not None, "the sound server")
        if self.proc.poll() is not None:
            raise AssertionError("the sound server did not start")

    def env(self):
        return {"PULSE_SERVER": "unix:" + self.socket}

    def close(self):
        self.proc.kill()
        self.proc.wait()
