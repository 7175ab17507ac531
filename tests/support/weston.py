#!/usr/bin/env python3
"""A headless Wayland compositor for one test run: weston with its headless
backend, listening on a socket of its own inside a private runtime directory.

As a module: `with Weston() as w:` gives `w.env(base)`, the environment a
client needs to use it. As a program: `weston.py COMMAND ARGS...` runs the
command under a fresh compositor and exits with its status."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from e2e import wait_for


class Weston:
    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="mv-wayland-")
        os.chmod(self.runtime, 0o700)
        self.socket = "mv-wayland-%d" % os.getpid()
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=" + self.socket, "--no-config", "--idle-time=0",
             "--width=1920", "--height=1080"],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        socket = os.path.join(self.runtime, self.socket)
        wait_for(lambda: os.path.exists(socket) or self.proc.poll() is not None, 20, interval=0.05)
        if not os.path.exists(socket):
            self.close()
            raise RuntimeError("weston did not start: " + self.output())

    def env(self, base=None, **extra):
        """`base` (the process environment by default) for a Wayland client of
        this compositor: no X display, GDK on its Wayland backend."""
        env = dict(os.environ if base is None else base)
        env.pop("DISPLAY", None)
        env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket, GDK_BACKEND="wayland")
        env.update(extra)
        return env

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    with Weston() as weston:
        status = subprocess.run(sys.argv[1:], env=weston.env()).returncode
    sys.exit(status)
