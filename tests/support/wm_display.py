"""A private X server with a real window manager (jwm) on it, for the tests
that need what only a window manager does: fullscreen, maximising, focus on
click, the window's place."""
import os
import subprocess

from e2e import wait_for

SCREEN = (1920, 1080)
JWMRC = """<?xml version="1.0"?>
<JWM>
  <FocusModel>click</FocusModel>
  <Desktops width="1" height="1"/>
</JWM>
"""


class Display:
    """A private X server of `screen` size with the window manager running on
    it. Another
    test run on this machine may take the display number the server was
    given before the window manager reaches it: then both start again on
    another number."""

    ATTEMPTS = 3

    def __init__(self, tmp, screen=SCREEN):
        self.screen = screen
        rc = os.path.join(tmp, "jwmrc")
        with open(rc, "w") as f:
            f.write(JWMRC)
        for _ in range(self.ATTEMPTS):
            self.name = ":" + self.start_server()
            self.wm = subprocess.Popen(["jwm", "-display", self.name, "-f", rc], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            managed = wait_for(lambda: self.wm.poll() is not None or "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.root(
                "_NET_SUPPORTING_WM_CHECK"), 30)
            if managed and self.wm.poll() is None:
                return
            self.close()
        raise AssertionError("no X server with a window manager after %d attempts" % self.ATTEMPTS)

    def start_server(self):
        """Starts Xvfb on a free display number and returns the number."""
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                      "%dx%dx24" % self.screen], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                os.close(read_end)
                self.xvfb.wait()
                raise AssertionError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        return number.decode().strip()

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
