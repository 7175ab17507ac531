#!/usr/bin/env python3
"""The renderer the client chooses for the machine still draws pages: the real
client under the test run's X server shows a local page whose left half is a
2D canvas and whose right half a WebGL canvas, each filled with a known
colour; a screenshot of the screen (imagemagick's `import -window root`) must
show both colours inside the client's window. The web process's environment
shows which renderer the client chose.

LIBGL_ALWAYS_SOFTWARE=1 makes GL software on any machine, so the client makes
its choice whether or not the machine running the test has a GPU."""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import Site, find_window, wait_for, web_processes  # noqa: E402

ARGS = None
CANVAS_RGB = (200, 30, 40)
WEBGL_RGB = (30, 160, 60)
CHOSEN = b"WEBKIT_SKIA_ENABLE_CPU_RENDERING"
# How the client's window double-buffers; the web processes inherit it.
WINDOW_PAINTING = b"GDK_RENDERING"

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>renderer</title>
<style>html,body{margin:0;height:100%%;overflow:hidden;background:#fff}
canvas{position:absolute;top:0;width:50vw;height:100vh}#c2{left:0}#gl{left:50vw}</style></head><body>
<canvas id="c2"></canvas><canvas id="gl"></canvas>
<script>
function report(q) { fetch('/report?' + q).catch(function () {}); }
var c2 = document.getElementById('c2'), gl = document.getElementById('gl');
c2.width = gl.width = Math.floor(innerWidth / 2);
c2.height = gl.height = innerHeight;
var g = c2.getContext('2d'), w = gl.getContext('webgl');
var frames = 0;
function draw() {
  // Redrawn every frame, as a game does, so the test sees the animation
  // path and not only a first paint.
  g.fillStyle = 'rgb(%d,%d,%d)';
  g.fillRect(0, 0, c2.width, c2.height);
  if (w) {
    w.clearColor(%f, %f, %f, 1);
    w.clear(w.COLOR_BUFFER_BIT);
  }
  if (++frames === 30) report('drawn=1&webgl=' + (w ? 1 : 0));
  requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
</script></body></html>""" % (CANVAS_RGB + tuple(v / 255.0 for v in WEBGL_RGB))


def web_process_environments(pid):
    envs = []
    for p in web_processes(pid):
        try:
            with open("/proc/%d/environ" % p, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        envs.append(dict(e.split(b"=", 1) for e in env if b"=" in e))
    return envs


def window_geometry(pid):
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", find_window(pid)], capture_output=True,
                           text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in shell.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def pixel(image, x, y):
    out = subprocess.run(["convert", image, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    # "0,0: (200,30,40)  #C81E28  srgb(200,30,40)"
    values = out.splitlines()[-1].split("(", 1)[1].split(")", 1)[0].split(",")
    return tuple(int(float(v)) for v in values[:3])


def close_to(actual, expected, tolerance=6):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


class RendererTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(PAGE)
        self.tmp = tempfile.TemporaryDirectory()
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.site.close()
        self.tmp.cleanup()

    def start(self, **extra):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = os.path.join(self.tmp.name, "data")
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        env.update(extra)
        self.proc = subprocess.Popen([ARGS.client], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def assert_draws(self, screenshot):
        x, y, width, height = window_geometry(self.proc.pid)
        drawn = self.site.wait_report("drawn", "1", timeout=60)
        self.assertIsNotNone(drawn, "the page never drew 30 frames")
        self.assertEqual(drawn["webgl"], "1", "the page got no WebGL context")

        # The frames reach the screen on the window's own time: screenshots
        # until both canvases show, or the last one for the record.
        def shown():
            subprocess.run(["import", "-window", "root", screenshot], check=True)
            left = pixel(screenshot, x + width // 4, y + height // 2)
            right = pixel(screenshot, x + 3 * width // 4, y + height // 2)
            return (left, right) if close_to(left, CANVAS_RGB) and close_to(right, WEBGL_RGB) else None

        wait_for(shown, 20, interval=0.2)
        left = pixel(screenshot, x + width // 4, y + height // 2)
        right = pixel(screenshot, x + 3 * width // 4, y + height // 2)
        self.assertTrue(close_to(left, CANVAS_RGB), "2D canvas shows %s, not %s" % (left, CANVAS_RGB))
        self.assertTrue(close_to(right, WEBGL_RGB), "WebGL canvas shows %s, not %s" % (right, WEBGL_RGB))

    def test_chosen_renderer_draws_canvas_and_webgl(self):
        self.start()
        self.assert_draws(ARGS.screenshot)
        envs = web_process_environments(self.proc.pid)
        self.assertTrue(envs, "no web process found")
        for env in envs:
            self.assertEqual(env.get(CHOSEN), b"1")
            self.assertEqual(env.get(WINDOW_PAINTING), b"image")

    def test_window_painting_of_the_player_wins(self):
        self.start(GDK_RENDERING="similar")
        self.assert_draws(os.path.join(self.tmp.name, "similar.png"))
        envs = web_process_environments(self.proc.pid)
        self.assertTrue(envs, "no web process found")
        for env in envs:
            self.assertEqual(env.get(WINDOW_PAINTING), b"similar")
            self.assertEqual(env.get(CHOSEN), b"1")

    def test_renderer_variable_of_the_player_wins(self):
        # The player keeps the engine's GPU painting; the client adds no
        # engine setting, and still paints its window from an image.
        self.start(WEBKIT_SKIA_ENABLE_CPU_RENDERING="0")
        self.assert_draws(os.path.join(self.tmp.name, "player.png"))
        envs = web_process_environments(self.proc.pid)
        self.assertTrue(envs, "no web process found")
        for env in envs:
            self.assertEqual(env.get(CHOSEN), b"0")
            self.assertEqual(env.get(WINDOW_PAINTING), b"image")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--screenshot", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
