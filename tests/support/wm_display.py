"""A private X server with a real window manager (jwm) on it, for the tests
that need what only a window manager does: fullscreen, maximising, focus on
click, the window's place."""
import os
import subprocess

from e2e import wait_until

SCREEN = (1920, 1080)
JWMRC = """<?xml version="1.0"?>
<JWM>
  <FocusModel>click</FocusModel>
  <Desktops width="1" height="1"/>
</JWM>
"""


class Display:
    """A private X server with the window manager running on it."""

    def __init__(self, tmp):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                      "%dx%dx24" % SCREEN], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise AssertionError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        rc = os.path.join(tmp, "jwmrc")
        with open(rc, "w") as f:
            f.write(JWMRC)
        self.wm = subprocess.Popen(["jwm", "-display", self.name, "-f", rc], stderr=subprocess.DEVNULL)
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.root("_NET_SUPPORTING_WM_CHECK"),
                   what="the window manager")

    def env(self):
        return {"DISPLAY": self.name}

    def run(self, *command, check=True):
        return subprocess.run(list(command), env=dict(os.environ, DISPLAY=self.name), capture_output=True, text=True,
                              check=check).stdout

    def root(self, *props):
        return self.run("xprop", "-root", *props, check=False)

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            p.wait()
