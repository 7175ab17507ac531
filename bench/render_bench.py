#!/usr/bin/env python3
"""Rendering benchmark: frames per second, CPU and memory of the client, of
the bare WebKitGTK program (bare_webview.c) and of Chromium's app mode, each
showing the same local pages, side by side in one run.

Pages (served by this script on 127.0.0.1:47801, the test client's origin):
  canvas  a full-window 2D canvas redrawing 200 moving squares every frame
  webgl   a full-window WebGL scene: 200 rotating coloured quads every frame
  css     150 boxes moved and turned by CSS animations, 30 of them also
          changing colour (which needs a repaint every frame)
Each page counts its requestAnimationFrame callbacks over a measuring window
that starts 3 s after its load event and reports the start and the end of
that window to this script. Measured over the same window, per run:
  fps   frames counted by the page / seconds of the window
  CPU   user plus system time of the whole process tree (the program and
        every process it started: web, network, GPU and helper processes),
        in cores (CPU seconds per wall second)
  PSS   proportional set size summed over that tree at the end of the window
Programs alternate within each round; the script prints medians per program
and page and the ratios against Chromium. Run it under a display and a
session bus, in a network namespace of its own so the fixed port is free:

  unshare --net sh -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1080x24" \\
      dbus-run-session -- python3 bench/render_bench.py --client build/app/mournvale-test \\
      --bare build/bench/bare_webview --runs 3'

Further programs to compare (for instance the engine's settings tried one by
one) are given as --variant 'LABEL|client-or-bare-or-PATH|VAR=V VAR=V|ARG ARG'.
"""
import argparse
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from bench_common import process_tree

PORT = 47801
URL = "http://127.0.0.1:%d/" % PORT
WARMUP_S = 3.0

COUNTER_JS = """
<script>
var MEASURE_MS = %(measure_ms)d;
var frames = 0, counting = false, t0 = 0, info = window.sceneInfo || '';
function tick() {
  if (counting) frames++;
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);
window.addEventListener('load', function () {
  setTimeout(function () {
    fetch('/start').then(function () {
      frames = 0; counting = true; t0 = performance.now();
      setTimeout(function () {
        counting = false;
        var secs = (performance.now() - t0) / 1000;
        fetch('/done?frames=' + frames + '&secs=' + secs + '&info=' +
              encodeURIComponent(innerWidth + 'x' + innerHeight + '@' + devicePixelRatio + ' ' + (window.sceneInfo || '')));
      }, MEASURE_MS);
    });
  }, %(warmup_ms)d);
});
</script>
"""

HEAD = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>render bench</title>
<style>html,body{margin:0;height:100%;overflow:hidden;background:#102030}canvas{display:block}</style></head><body>
"""

CANVAS = HEAD + """<canvas id="c"></canvas>
<script>
var c = document.getElementById('c'), g = c.getContext('2d');
c.width = innerWidth; c.height = innerHeight;
var sq = [];
for (var i = 0; i < 200; i++)
  sq.push({x: Math.random() * c.width, y: Math.random() * c.height, vx: Math.random() * 6 - 3,
           vy: Math.random() * 6 - 3, s: 10 + Math.random() * 40, h: Math.floor(Math.random() * 360)});
function draw() {
  g.fillStyle = '#102030';
  g.fillRect(0, 0, c.width, c.height);
  for (var i = 0; i < sq.length; i++) {
    var q = sq[i];
    q.x += q.vx; q.y += q.vy;
    if (q.x < 0 || q.x > c.width) q.vx = -q.vx;
    if (q.y < 0 || q.y > c.height) q.vy = -q.vy;
    g.fillStyle = 'hsl(' + ((q.h + frames) % 360) + ',70%,55%)';
    g.fillRect(q.x, q.y, q.s, q.s);
  }
  requestAnimationFrame(draw);
}
window.sceneInfo = 'canvas2d';
requestAnimationFrame(draw);
</script>"""

WEBGL = HEAD + """<canvas id="c"></canvas>
<script>
var c = document.getElementById('c');
c.width = innerWidth; c.height = innerHeight;
var gl = c.getContext('webgl', window.GLATTR);
if (!gl) {
  window.sceneInfo = 'no-webgl-context';
} else {
  window.sceneInfo = (function () {
    var ext = gl.getExtension('WEBGL_debug_renderer_info');
    return (ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER)) +
      ' aa=' + gl.getContextAttributes().antialias + ' samples=' + gl.getParameter(gl.SAMPLES);
  })();
  var vs = 'attribute vec2 p; uniform vec2 o; uniform float a; uniform float s;' +
           'void main(){ float c=cos(a), n=sin(a); gl_Position=vec4(o+s*vec2(c*p.x-n*p.y, n*p.x+c*p.y),0.,1.); }';
  var fs = 'precision mediump float; uniform vec3 k; void main(){ gl_FragColor=vec4(k,1.); }';
  function sh(t, src) { var s = gl.createShader(t); gl.shaderSource(s, src); gl.compileShader(s); return s; }
  var pr = gl.createProgram();
  gl.attachShader(pr, sh(gl.VERTEX_SHADER, vs)); gl.attachShader(pr, sh(gl.FRAGMENT_SHADER, fs));
  gl.linkProgram(pr); gl.useProgram(pr);
  var b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1,-1, 1,-1, -1,1, 1,1]), gl.STATIC_DRAW);
  var loc = gl.getAttribLocation(pr, 'p'); gl.enableVertexAttribArray(loc);
  gl.vertexAttribPointer(loc, 2, gl.FLOAT, false, 0, 0);
  var uo = gl.getUniformLocation(pr, 'o'), ua = gl.getUniformLocation(pr, 'a'),
      us = gl.getUniformLocation(pr, 's'), uk = gl.getUniformLocation(pr, 'k');
  var q = [];
  for (var i = 0; i < 200; i++)
    q.push([Math.random() * 2 - 1, Math.random() * 2 - 1, 0.02 + Math.random() * 0.06, Math.random(), Math.random(),
            Math.random(), Math.random() * 0.1 - 0.05]);
  var ang = 0;
  function draw() {
    ang += 0.02;
    gl.viewport(0, 0, c.width, c.height);
    gl.clearColor(0.06, 0.12, 0.19, 1); gl.clear(gl.COLOR_BUFFER_BIT);
    for (var i = 0; i < q.length; i++) {
      var e = q[i];
      gl.uniform2f(uo, e[0], e[1]); gl.uniform1f(ua, ang * (1 + e[6] * 10)); gl.uniform1f(us, e[2]);
      gl.uniform3f(uk, e[3], e[4], e[5]);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    requestAnimationFrame(draw);
  }
  requestAnimationFrame(draw);
}
</script>"""


def css_page():
    boxes = []
    for i in range(150):
        x, y = (i % 15) * 84 + 10, (i // 15) * 78 + 10
        anim = "spin %.1fs linear infinite" % (1.0 + (i % 7) * 0.3)
        if i % 5 == 0:
            anim += ", tint %.1fs ease-in-out infinite alternate" % (0.8 + (i % 3) * 0.4)
        boxes.append('<div class="b" style="left:%dpx;top:%dpx;animation:%s;background:hsl(%d,70%%,55%%)"></div>' %
                     (x, y, anim, (i * 37) % 360))
    return HEAD + """<style>
.b{position:absolute;width:48px;height:48px;border-radius:8px}
@keyframes spin{from{transform:translate(0,0) rotate(0)}50%{transform:translate(20px,10px) rotate(180deg)}
to{transform:translate(0,0) rotate(360deg)}}
@keyframes tint{from{background:#e33}to{background:#3be}}
</style>""" + "".join(boxes) + "<script>window.sceneInfo='css';</script>"


PAGES = {"canvas": CANVAS, "webgl": WEBGL, "webgl_noaa": "<script>window.GLATTR={antialias:false}</script>" + WEBGL, "css": css_page()}


class Server:
    """Serves the current page at "/" and records the page's reports."""

    def __init__(self):
        self.page = b""
        self.started = threading.Event()
        self.done = threading.Event()
        self.result = None
        srv = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path in ("/start", "/done"):
                    if url.path == "/start":
                        srv.on_start()
                    else:
                        srv.on_done(dict(urllib.parse.parse_qsl(url.query)))
                    self.send_response(204)
                    self.end_headers()
                    return
                if url.path != "/":
                    self.send_response(404)
                    self.end_headers()
                    return
                body = srv.page
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.on_start = lambda: None

    def on_done(self, query):
        self.result = query
        self.done.set()


def display_server():
    """The pid of the X server of $DISPLAY (Xvfb, Xorg or Xwayland), or None.
    Its CPU is part of what showing a program's frames costs."""
    display = os.environ.get("DISPLAY", "")
    if not display.startswith(":"):
        return None
    number = display[1:].split(".")[0]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if os.path.basename(args[0]) in ("Xvfb", "Xorg", "X", "Xwayland") and ":" + number in args[1:]:
            return int(entry)
    return None


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            continue
    return total


class Program:
    def __init__(self, label, argv, env):
        self.label, self.argv, self.env = label, argv, env


def measure(server, program, page, measure_s, tmp):
    server.page = PAGES[page].encode() + (COUNTER_JS % {"measure_ms": int(measure_s * 1000),
                                                       "warmup_ms": int(WARMUP_S * 1000)}).encode()
    server.started.clear()
    server.done.clear()
    server.result = None
    run_dir = tempfile.mkdtemp(dir=tmp)
    xserver = display_server()
    env = dict(os.environ)
    # A fresh data directory for every run of every program.
    env["XDG_DATA_HOME"] = os.path.join(run_dir, "data")
    env["XDG_CACHE_HOME"] = os.path.join(run_dir, "cache")
    env.update(program.env)
    argv = [a.replace("{profile}", os.path.join(run_dir, "profile")) for a in program.argv]
    mark = {}

    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)

    def on_start():
        mark["t0"] = time.monotonic()
        mark["c0"] = cpu_ticks(process_tree(proc.pid))
        mark["x0"] = cpu_ticks([xserver]) if xserver else 0

    server.on_start = on_start
    try:
        if not server.done.wait(WARMUP_S + measure_s + 60):
            return None
        t1 = time.monotonic()
        pids = process_tree(proc.pid)
        c1 = cpu_ticks(pids)
        x1 = cpu_ticks([xserver]) if xserver else 0
        pss = pss_kib(pids)
        colours = shown_colours()
    finally:
        try:
            os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass
        proc.wait()
        shutil.rmtree(run_dir, ignore_errors=True)
    result = server.result
    fps = float(result["frames"]) / float(result["secs"])
    cores = (c1 - mark["c0"]) / os.sysconf("SC_CLK_TCK") / (t1 - mark["t0"])
    xcores = (x1 - mark["x0"]) / os.sysconf("SC_CLK_TCK") / (t1 - mark["t0"])
    return {"fps": fps, "cores": cores, "xcores": xcores, "pss": pss / 1024.0, "info": result.get("info", ""), "colours": colours,
            "shown": colours is None or colours >= MIN_SCENE_COLOURS}


# A frame of any of the scenes holds dozens of colours; a window that shows
# only the page's background (a program counting frames it never draws) holds
# one or two.
MIN_SCENE_COLOURS = 12
SHOW_ATTEMPTS = 3
SCENE_AREA = "1200x560+40+120"  # inside the 1280x800 window at the top left


def shown_colours():
    """Distinct colours in the middle of the screen once the measuring window
    has ended, while the program still runs; None without ImageMagick."""
    if not shutil.which("import"):
        return None
    shot = subprocess.run(["import", "-window", "root", "-crop", SCENE_AREA, "+repage", "-format", "%k", "info:"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        return int(shot.stdout.strip().split()[-1])
    except (ValueError, IndexError):
        return None


def parse_variant(text, args):
    label, kind, env_text, arg_text = (text.split("|") + ["", "", ""])[:4]
    env = dict(item.split("=", 1) for item in env_text.split())
    if kind == "client":
        argv = [args.client]
    elif kind == "bare":
        argv = [args.bare, *arg_text.split(), URL]
        return Program(label, argv, env)
    else:
        argv = [kind]
    return Program(label, argv + arg_text.split(), env)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--client", default="build/app/mournvale-test")
    ap.add_argument("--bare", default="build/bench/bare_webview")
    ap.add_argument("--chromium", default="/usr/bin/chromium")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=5.0, help="length of the measuring window")
    ap.add_argument("--pages", default="canvas,webgl,css")
    ap.add_argument("--only", default="", help="comma-separated labels to run (default: all)")
    ap.add_argument("--variant", action="append", default=[], help="LABEL|client|bare|PATH|VAR=V ...|ARG ...")
    args = ap.parse_args()

    as_root = os.geteuid() == 0
    chromium_args = [args.chromium, "--app=" + URL, "--user-data-dir={profile}", "--window-size=1280,800",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                     # Without a GPU, Chromium offers WebGL only on its software rasteriser when asked to.
                     "--enable-unsafe-swiftshader"]
    if as_root:
        chromium_args.append("--no-sandbox")
    programs = [Program("client", [args.client], {}), Program("bare", [args.bare, URL], {}),
                Program("chromium", chromium_args, {})]
    programs += [parse_variant(v, args) for v in args.variant]
    if args.only:
        wanted = args.only.split(",")
        programs = [p for p in programs if p.label in wanted or p.label == "chromium"]
    pages = args.pages.split(",")

    print("render bench: %d alternating runs, %.0f s measuring window after %.0f s of warm-up, window 1280x800" %
          (args.runs, args.seconds, WARMUP_S))
    if as_root:
        print("note: running as root, so Chromium runs with --no-sandbox (it refuses to start otherwise)")
    print("note: Chromium runs with --enable-unsafe-swiftshader: without it, it gives a page no WebGL context when")
    print("      no GPU is usable, and the WebGL page would compare drawing against not drawing")
    for p in programs:
        env = " ".join("%s=%s" % kv for kv in p.env.items())
        print("  %-14s %s%s" % (p.label, (env + " ") if env else "", " ".join(p.argv)))
    sys.stdout.flush()

    server = Server()
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        # The first program started in a fresh session pays for what the
        # session starts once (the accessibility bus, font caches): one run
        # that is not counted.
        measure(server, programs[0], pages[0], 1.0, tmp)
        for run in range(args.runs):
            for page in pages:
                order = programs if run % 2 == 0 else list(reversed(programs))
                for p in order:
                    # A run that did not show the scene is tried again, up
                    # to SHOW_ATTEMPTS times; the blank tries are printed.
                    for attempt in range(SHOW_ATTEMPTS):
                        r = measure(server, p, page, args.seconds, tmp)
                        if r is None or r["shown"] or attempt == SHOW_ATTEMPTS - 1:
                            break
                        print("  run %d %-7s %-14s %5.1f fps over a window that did not show the scene (%d colours):"
                              " tried again" % (run + 1, page, p.label, r["fps"], r["colours"]))
                    results.setdefault((p.label, page), []).append(r)
                    if r is None:
                        print("  run %d %-7s %-14s no report (page never finished)" % (run + 1, page, p.label))
                    else:
                        shown = "" if r["shown"] else "  NOT SHOWN (%d colours on screen)" % r["colours"]
                        print("  run %d %-7s %-14s %5.1f fps  %.2f cores + %.2f X  %6.1f MiB  %s%s" %
                              (run + 1, page, p.label, r["fps"], r["cores"], r["xcores"], r["pss"], r["info"],
                               shown))
                    sys.stdout.flush()

    print()
    print("medians over the runs that showed the scene: fps; CPU in cores of the program's process tree and of")
    print("the X server; total PSS of the tree; frames per CPU second of both together. Ratios against chromium:")
    print("%-7s %-14s %6s %6s %6s %8s %9s | %6s %6s %6s %6s %9s" %
          ("page", "program", "fps", "cores", "X", "PSS MiB", "fps/core", "fps", "cores", "X", "PSS", "fps/core"))
    for page in pages:
        med = {}
        for p in programs:
            # A run whose window did not show the scene counted frames it
            # never drew: it is left out of the medians.
            rs = [r for r in results.get((p.label, page), []) if r and r["shown"]]
            if rs:
                fps = statistics.median(r["fps"] for r in rs)
                cores = statistics.median(r["cores"] for r in rs)
                xcores = statistics.median(r["xcores"] for r in rs)
                pss = statistics.median(r["pss"] for r in rs)
                whole = cores + xcores
                med[p.label] = (fps, cores, xcores, pss, fps / whole if whole else 0.0)
        ref = med.get("chromium")
        for p in programs:
            if p.label not in med:
                shown = sum(1 for r in results.get((p.label, page), []) if r and r["shown"])
                print("%-7s %-14s   (no run showed the scene: %d of %d)" %
                      (page, p.label, shown, len(results.get((p.label, page), []))))
                continue
            m = med[p.label]
            line = "%-7s %-14s %6.1f %6.2f %6.2f %8.1f %9.1f" % (page, p.label, *m)
            if ref and p.label != "chromium":
                line += " | %6.2f %6.2f %6.2f %6.2f %9.2f" % tuple(a / b if b else 0.0 for a, b in zip(m, ref))
            print(line)

if __name__ == "__main__":
    main()
