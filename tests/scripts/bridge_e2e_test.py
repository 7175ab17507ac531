#!/usr/bin/env python3
"""The bridge in the real client under the X server of the test run. The
remote test site is served here on 127.0.0.1:47801; local test pages come
from the test executable's asset table. Pages report what they saw with
POST /report/<name>."""
import argparse
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import TITLE, UPDATE_PORT, Site, UpdateHost, find_window, wait_for  # noqa: E402
from test_ca import make_certificates  # noqa: E402

ARGS = None
RELEASE_PATH = "/releases/Mournvale-0.2.0.tar.gz"
MARKER_RPM = b"__KESTREL_BUNDLE_TYPE_VAR_RPM"
MARKER_APP = b"__KESTREL_BUNDLE_TYPE_VAR_APP"

GRANTED = {
    "app": "bundle_type identifier name register_listener remove_listener supports_multiple_windows kestrel_version version",
    "event": "emit emit_to listen unlisten",
    "image": "from_bytes from_path new rgba size",
    "menu": "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
            "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
            "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
    "path": "basename dirname extname is_absolute join normalize resolve resolve_directory",
    "resources": "close",
    "tray": "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
            "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
    "updater": "check download download_and_install install",
    "webview": "get_all_webviews internal_toggle_devtools webview_position webview_size",
    "window": "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
              "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
              "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
              "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier theme title",
}
GRANTED_COMMANDS = ["plugin:%s|%s" % (p, c) for p, cs in GRANTED.items() for c in cs.split()]

REMOTE_CHECKS = """
const I = window.__KESTREL_INTERNALS__;
function report(name, value) {
  return fetch('/report/' + name, { method: 'POST', body: JSON.stringify(value) });
}
function settle(p) { return p.then((v) => ({ ok: v }), (e) => ({ err: String(e) })); }
async function run() {
  const commands = %s.concat(['plugin:window|start_dragging']);
  const results = {};
  await Promise.all(commands.map(async (c) => { results[c] = await settle(I.invoke(c, {})); }));
  const sealed = {};
  const check = (holder, name) => {
    const d = Object.getOwnPropertyDescriptor(holder, name);
    sealed[name] = !!d && !d.enumerable && !d.configurable && d.writable !== true && !d.set;
  };
  ['isKestrel', '__KESTREL_INTERNALS__', '__KESTREL_EVENT_PLUGIN_INTERNALS__',
   '__internal_unstable_listeners_function_id__'].forEach((n) => check(window, n));
  ['plugins', 'metadata', '__KESTREL_PATTERN__', 'invoke', 'transformCallback', 'unregisterCallback', 'runCallback',
   'callbacks', 'convertFileSrc', 'ipc', 'postMessage'].forEach((n) => check(I, n));
  const invoke = I.invoke;
  try { I.invoke = () => 1; } catch (e) {}
  try { Object.defineProperty(I, 'invoke', { value: () => 2 }); } catch (e) {}
  try { delete I.invoke; } catch (e) {}
  try { window.__KESTREL_INTERNALS__ = {}; } catch (e) {}
  const other = {
    invokeKept: I.invoke === invoke && window.__KESTREL_INTERNALS__ === I,
    isKestrel: window.isKestrel === true,
    path: [I.plugins.path.sep, I.plugins.path.delimiter],
    metadata: [I.metadata.currentWindow.label, I.metadata.currentWebview.label],
    pattern: [I.__KESTREL_PATTERN__.pattern, Object.isFrozen(I.__KESTREL_PATTERN__)],
    convert: [I.convertFileSrc('a b/c', 'ipc'), I.convertFileSrc('x')],
    fetchNoHeader: await settle(I.invoke('plugin:__KESTREL_CHANNEL__|fetch', null)),
    fetchUnknown: await settle(I.invoke('plugin:__KESTREL_CHANNEL__|fetch', null,
                                        { headers: { 'Kestrel-Channel-Id': '4000000000' } })),
  };
  await report('remote', { results, sealed, other });
}
run();
""" % json.dumps(GRANTED_COMMANDS)

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_hooks.js")) as hooks:
    PAGE_HOOKS = hooks.read()

# Everything reachable through the properties of window and the bridge
# object: names, primitive values, function sources and JSON forms; then
# everything that hooks on the built-ins are handed while the page invokes
# over the scheme and, once a policy blocks the scheme, over the message
# handler.
KEY_HUNT = PAGE_HOOKS + """
const I = window.__KESTREL_INTERNALS__;
function collect(root) {
  const texts = [];
  for (let o = root; o; o = Object.getPrototypeOf(o)) {
    for (const name of Reflect.ownKeys(o)) {
      texts.push(String(name));
      let value;
      try { value = root[name]; } catch (e) { continue; }
      if (typeof value === 'function') {
        try { texts.push(Function.prototype.toString.call(value)); } catch (e) {}
      } else if (value !== null && typeof value === 'object') {
        try { texts.push(JSON.stringify(value)); } catch (e) {}
        try { texts.push(String(Object.keys(value))); } catch (e) {}
      } else {
        texts.push(String(value));
      }
    }
  }
  return texts;
}
// Calls with the wrong key: over the message handler they get no answer,
// over the scheme they end as a failed load that carries nothing.
let answered = [];
const callback = I.transformCallback(() => answered.push('callback'));
const error = I.transformCallback(() => answered.push('error'));
window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:app|version', callback, error, payload: {},
  options: { customProtocolIpcBlocked: false }, __KESTREL_INVOKE_KEY__: 'wrong-key-wrong-key!' }));
let schemeAnswer = 'none';
const schemeSettled = fetch('ipc://localhost/plugin%3Aapp%7Cversion', { method: 'POST', body: '{}', headers: {
  'Content-Type': 'application/json', 'Kestrel-Callback': String(callback), 'Kestrel-Error': String(error),
  'Kestrel-Invoke-Key': 'wrong-key-wrong-key!' } })
  .then((r) => r.text().then((t) => { schemeAnswer = r.status + ' ' + (r.headers.get('Kestrel-Response') || '') + ' ' + t; }),
        (e) => { schemeAnswer = 'failed ' + e; });
setTimeout(async () => {
  const control = await I.invoke('plugin:app|version').then((v) => 'ok ' + v, (e) => 'err ' + e);
  const texts = collect(window).concat(collect(I));
  const post = fetch, stringify = JSON.stringify;
  const seen = installPageHooks();
  const settle = (p) => p.then((v) => 'ok ' + v, (e) => 'err ' + e);
  const hooked = {};
  hooked.json = await settle(I.invoke('plugin:app|version', { a: 1 }, { headers: { 'X-Probe': 'p' } }));
  hooked.bytes = await settle(I.invoke('plugin:app|version', new Uint8Array([1, 2]), { headers: [['X-Probe', 'q']] }));
  hooked.array = await settle(I.invoke('plugin:app|version', [1, 2]));
  hooked.map = await settle(I.invoke('plugin:app|version', new Map([['k', 1]])));
  const policy = document.createElement('meta');
  policy.httpEquiv = 'Content-Security-Policy';
  policy.content = "connect-src 'self'";
  document.head.appendChild(policy);
  hooked.fallback = await settle(I.invoke('plugin:app|version', { b: 2 }, { headers: { 'X-Probe': 'r' } }));
  hooked.fallbackBytes = await settle(I.invoke('plugin:app|version', new Uint8Array([3])));
  const hookSeen = seen();
  await schemeSettled;
  await post('/report/hunt', { method: 'POST', body: stringify({ texts, answered, schemeAnswer, control, hooked, hookSeen }) });
}, 2500);
"""

# Faults of the page scripts themselves: a payload that cannot be sent and
# an answer whose body cannot be read settle the call and release both of
# its callbacks, over the scheme and over the message handler.
PAGE_FAULTS = """
const I = window.__KESTREL_INTERNALS__;
const settle = (p) => Promise.race([p.then((v) => ({ ok: v }), (e) => ({ err: String(e) })),
                                    new Promise((resolve) => setTimeout(() => resolve('unsettled'), 3000))]);
const version = (payload) => settle(I.invoke('plugin:app|version', payload));
async function run() {
  const out = { leftover: {} };
  const before = I.callbacks.size;
  const circular = {};
  circular.self = circular;
  out.circular = await version(circular);
  out.leftover.circular = I.callbacks.size - before;
  out.arrays = [];
  for (const payload of [[256], [-1], [3.7], ['1'], [1, , 2], [0, 255]]) out.arrays.push(await version(payload));
  out.leftover.arrays = I.callbacks.size - before;
  const json = Response.prototype.json;
  Response.prototype.json = () => Promise.reject(new TypeError('the body could not be read'));
  out.unreadable = await version({});
  Response.prototype.json = json;
  out.leftover.unreadable = I.callbacks.size - before;
  const policy = document.createElement('meta');
  policy.httpEquiv = 'Content-Security-Policy';
  policy.content = "connect-src 'self'";
  document.head.appendChild(policy);
  out.fallback = await version({});
  out.fallbackCircular = await version(circular);
  out.fallbackArray = await version([300]);
  out.leftover.fallback = I.callbacks.size - before;
  await fetch('/report/faults', { method: 'POST', body: JSON.stringify(out) });
}
run();
"""


def page(script):
    return ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Test site</title></head>"
            "<body style='margin:0;width:100vw;height:100vh'><p>remote test site</p><script>%s</script>"
            "</body></html>" % script)


# Requests to both schemes whose bodies the engine cannot read (a Blob, a
# Request holding a Blob, a FormData holding a File), sent by a remote page
# from its top frame, a same-origin frame and a dedicated worker. Each entry
# is what the page could see of the answer.
BODY_VECTORS = """
async function bodyVectors(key) {
  const describe = async (send) => {
    try {
      const r = await send();
      return { status: r.status, type: r.headers.get('Content-Type'), response: r.headers.get('Kestrel-Response'),
               body: (await r.text()).slice(0, 200) };
    } catch (e) { return { failed: String(e) }; }
  };
  const ipc = (cmd) => 'ipc://localhost/' + encodeURIComponent(cmd);
  const headers = { 'Content-Type': 'application/json', 'Kestrel-Callback': '1', 'Kestrel-Error': '2',
                    'Kestrel-Invoke-Key': key };
  const blob = () => new Blob(['{"a":1}']);
  const form = () => { const f = new FormData(); f.append('file', new File(['{"a":1}'], 'a.json')); return f; };
  const targets = { ipc: [ipc('plugin:app|version'), headers], fetchCommand: [ipc('plugin:__KESTREL_CHANNEL__|fetch'), headers],
                    kestrel: ['kestrel://localhost/', {}] };
  const out = {};
  for (const [target, [url, h]] of Object.entries(targets)) {
    const init = (body) => ({ method: 'POST', headers: h, body });
    out[target + ' fetch Blob'] = await describe(() => fetch(url, init(blob())));
    out[target + ' Request Blob'] = await describe(() => fetch(new Request(url, init(blob()))));
    out[target + ' FormData File'] = await describe(() => fetch(url, init(form())));
  }
  out['ipc XHR Blob'] = await new Promise((resolve) => {
    const x = new XMLHttpRequest();
    x.open('POST', targets.ipc[0]);
    for (const [n, v] of Object.entries(headers)) x.setRequestHeader(n, v);
    x.onload = () => resolve({ status: x.status, type: x.getResponseHeader('Content-Type'),
                               response: x.getResponseHeader('Kestrel-Response'), body: x.responseText.slice(0, 200) });
    x.onerror = () => resolve({ failed: 'XHR error' });
    x.send(blob());
  });
  return out;
}
"""

BODY_FRAME = page(BODY_VECTORS + """
addEventListener('message', async (e) => parent.postMessage(await bodyVectors(e.data), '*'));
parent.postMessage('ready', '*');
""")

BODY_WORKER = BODY_VECTORS + """
onmessage = async (e) => postMessage(await bodyVectors(e.data));
"""

BODY_TOP = BODY_VECTORS + """
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function key() {
  for (;;) { const k = await (await fetch('/key')).text(); if (k) return k; await sleep(100); }
}
function fromFrame(k) {
  return new Promise((resolve) => {
    const frame = document.createElement('iframe');
    addEventListener('message', (e) => {
      if (e.data === 'ready') frame.contentWindow.postMessage(k, '*'); else resolve(e.data);
    });
    frame.src = '/frame';
    document.body.appendChild(frame);
  });
}
function fromWorker(k) {
  return new Promise((resolve) => {
    const w = new Worker('/worker.js');
    w.onmessage = (e) => resolve(e.data);
    w.postMessage(k);
  });
}
// A form posting a file navigates a frame to each scheme.
function formPost(url) {
  return new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.name = 'sink' + Math.random();
    document.body.appendChild(frame);
    const form = document.createElement('form');
    form.method = 'POST'; form.enctype = 'multipart/form-data'; form.action = url; form.target = frame.name;
    const input = document.createElement('input');
    input.type = 'file'; input.name = 'file';
    const files = new DataTransfer();
    files.items.add(new File(['{"a":1}'], 'a.json'));
    input.files = files.files;
    form.appendChild(input);
    document.body.appendChild(form);
    frame.onload = () => resolve('loaded');
    setTimeout(() => resolve('no load'), 5000);
    form.submit();
  });
}
(async () => {
  const k = await key();
  const got = { top: await bodyVectors(k), frame: await fromFrame(k), worker: await fromWorker(k),
                form: { ipc: await formPost('ipc://localhost/plugin%3Aapp%7Cversion'), kestrel: await formPost('kestrel://localhost/') } };
  await fetch('/report/bodies', { method: 'POST', body: JSON.stringify(got) });
  location.href = 'kestrel://localhost/bridge_body.html';
})();
"""


def update_host(work, release, signature):
    """The update endpoint. Only checks that send an X-Pad header are offered
    the release; their manifest carries a "pad" member of that many
    characters. Every other check hears that there is nothing new."""
    def latest(request, seen):
        pad = request.headers.get("X-Pad")
        if pad is None:
            return 204, b""
        return 200, json.dumps(manifest(signature, int(pad))).encode()

    _, cert, key = make_certificates(work)
    return UpdateHost({"/desktop/latest.json": latest, RELEASE_PATH: (200, release)}, cert, key)


def manifest(signature, pad):
    return {
        "version": "0.2.0",
        "notes": "A newer release",
        "pub_date": "2026-12-01T10:00:00Z",
        "pad": "x" * pad,
        "platforms": {"linux-x86_64-appimage": {"url": "https://127.0.0.1:%d%s" % (UPDATE_PORT, RELEASE_PATH),
                                                "signature": signature}},
    }


def invoke_key_of(pid):
    """The invoke key, read from the client's memory where the rendered invoke
    script holds it."""
    pattern = re.compile(rb"const invokeKey = JSON\.parse\('\"([^\"]{20})\"'\);")
    with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/mem" % pid, "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            if "r" not in fields[1] or (len(fields) > 5 and fields[5] in ("[vvar]", "[vsyscall]")):
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            try:
                mem.seek(start)
                found = pattern.search(mem.read(end - start))
            except (OSError, OverflowError, ValueError):
                continue
            if found:
                # The literal is the JSON text with backslash and quote escaped.
                return found.group(1).decode().replace("\\\\", "\\").replace("\\'", "'")
    raise AssertionError("the invoke script is not in the client's memory")


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(page(""))
        self.tmp = tempfile.TemporaryDirectory()
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.site.close()
        self.tmp.cleanup()

    def start(self, script, program=None, **env_extra):
        self.site.index = page(script)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.tmp.name, "data"), **env_extra)
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([program or ARGS.client], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr)

    def window(self, timeout=30):
        return find_window(self.proc.pid, timeout)

    def test_remote_site_is_refused_every_granted_command(self):
        self.assertEqual(len(GRANTED_COMMANDS), 96)
        self.start(REMOTE_CHECKS)
        got = self.site.report("remote")
        for command in GRANTED_COMMANDS + ["plugin:window|start_dragging"]:
            self.assertEqual(got["results"][command], {"err": "Command %s not allowed by ACL" % command})
        self.assertEqual(len(got["results"]), 97)
        self.assertEqual([n for n, ok in got["sealed"].items() if not ok], [])
        other = got["other"]
        self.assertTrue(other["invokeKept"])
        self.assertTrue(other["isKestrel"])
        self.assertEqual(other["path"], ["/", ":"])
        self.assertEqual(other["metadata"], ["main", "main"])
        self.assertEqual(other["pattern"], ["brownfield", True])
        self.assertEqual(other["convert"], ["ipc://localhost/a%20b%2Fc", "asset://localhost/x"])
        # The channel fetch passes the permission check but needs a data id.
        self.assertEqual(other["fetchNoHeader"], {"err": "missing channel id header"})
        self.assertEqual(other["fetchUnknown"], {"err": "data not found"})

    def test_invoke_key_is_unreachable_and_a_wrong_key_runs_nothing(self):
        self.start(KEY_HUNT)
        self.window()
        key = invoke_key_of(self.proc.pid)
        got = self.site.report("hunt")
        texts = "\n".join(got["texts"])
        # The hunt really looked at the bridge: its members and sources.
        for seen in ("isKestrel", "__KESTREL_INTERNALS__", "customProtocolIpcFailed", "transformCallback"):
            self.assertTrue(seen in texts, "the hunt missed " + seen)
        self.assertFalse(key in texts, "the invoke key is reachable from the page")
        # Hooks on the built-ins never see the key either, over both
        # transports, and the bridge still answers under them.
        hooked = "\n".join(got["hookSeen"]["texts"])
        self.assertFalse(key in hooked, "a hook on a built-in saw the invoke key")
        for seen in ("Kestrel-Response", "customProtocolIpcBlocked", "runCallback"):
            self.assertTrue(seen in hooked, "the hooks missed " + seen)
        refused = "err Command plugin:app|version not allowed by ACL"
        self.assertEqual(got["hooked"], {name: refused for name in ("json", "bytes", "array", "map", "fallback",
                                                                     "fallbackBytes")})
        self.assertEqual(got["answered"], [])
        self.assertEqual(got["schemeAnswer"], "failed TypeError: Load failed")
        self.assertEqual(got["control"], "err Command plugin:app|version not allowed by ACL")

    def test_page_script_faults_settle_the_call(self):
        self.start(PAGE_FAULTS)
        got = self.site.report("faults")
        refused = {"err": "Command plugin:app|version not allowed by ACL"}
        self.assertTrue(got["circular"]["err"].startswith("TypeError: "), got["circular"])
        not_a_byte = "TypeError: payload array element %d is not a byte (an integer from 0 to 255): %s"
        self.assertEqual(got["arrays"], [{"err": not_a_byte % (0, "256")}, {"err": not_a_byte % (0, "-1")},
                                         {"err": not_a_byte % (0, "3.7")}, {"err": not_a_byte % (0, "string")},
                                         {"err": not_a_byte % (1, "undefined")}, refused])
        self.assertEqual(got["unreadable"], {"err": "TypeError: the body could not be read"})
        # The scheme was blocked: the message handler answered.
        self.assertEqual(got["fallback"], refused)
        self.assertTrue(got["fallbackCircular"]["err"].startswith("TypeError: "), got["fallbackCircular"])
        # The message handler carries an array payload as JSON, not as bytes:
        # nothing is wrapped, and the host reads it as it reads any argument.
        self.assertEqual(got["fallbackArray"], refused)
        self.assertEqual(got["leftover"], {"circular": 0, "arrays": 0, "unreadable": 0, "fallback": 0})

    def test_remote_bodies_the_engine_cannot_read_are_answered(self):
        self.site.files = {"/frame": ("text/html; charset=utf-8", BODY_FRAME),
                           "/worker.js": ("text/javascript", BODY_WORKER)}
        self.start(BODY_TOP)
        self.window()
        self.site.key = invoke_key_of(self.proc.pid)
        wait_for(lambda: self.proc.poll() is not None or "bodies" in self.site.posted, 60)
        self.assertIsNone(self.proc.poll(), "the client ended while a remote page sent bodies")
        got = self.site.report("bodies", timeout=1)
        refused = {"status": 200, "type": "application/json", "response": "error",
                   "body": json.dumps("Command plugin:app|version not allowed by ACL")}
        for where in ("top", "frame", "worker"):
            for kind in ("fetch Blob", "Request Blob", "FormData File"):
                self.assertEqual(got[where]["ipc " + kind], refused, (where, kind))
                self.assertEqual(got[where]["fetchCommand " + kind], dict(refused, body=json.dumps("missing channel id header")),
                                 (where, kind))
                kestrel = got[where]["kestrel " + kind]
                self.assertEqual((kestrel.get("status"), kestrel.get("type")), (200, "text/html"), (where, kind, kestrel))
            self.assertEqual(got[where]["ipc XHR Blob"], refused, where)
        self.assertEqual(got["form"], {"ipc": "loaded", "kestrel": "loaded"})
        # The local page, loaded next, still has its call with a body read
        # and answered over the scheme.
        self.assertEqual(self.site.report("local"), {"status": 200, "response": "ok", "body": json.dumps("/a/b")})
        self.assertIsNone(self.proc.poll())

    def run_local(self, asset):
        self.start("location.href = 'kestrel://localhost/%s';" % asset)

    def check_local_answers(self, got, raw_as_array=False):
        ok = lambda v: {"ok": v}
        self.assertEqual(got["version"], ok("0.1.5"))
        self.assertEqual(got["name"], ok("Mournvale"))
        self.assertEqual(got["identifier"], ok("com.ostrel.mournvale"))
        self.assertEqual(got["join"], ok("/a/c"))
        self.assertEqual(got["basename"], ok("y"))
        self.assertEqual(got["title"], ok(TITLE))
        self.assertEqual(got["innerSize"], ok({"width": 1280, "height": 800}))
        self.assertEqual(got["isMaximized"], ok(False))
        self.assertEqual(got["windows"], ok(["main"]))
        self.assertEqual(got["webviews"], ok([{"label": "main", "windowLabel": "main"}]))
        self.assertEqual(got["setTitle"], {"err": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(got["startDragging"], {"err": "Command plugin:window|start_dragging not allowed by ACL"})
        self.assertEqual(got["tray"], {"err": "plugin tray not found"})
        self.assertEqual(got["menu"], {"err": "menus are not available in this client"})
        self.assertEqual(got["devtools"], {"err": "developer tools are not available in this client"})
        self.assertEqual(got["appCommand"], {"err": "Command my_command not found"})
        self.assertEqual(got["emptyEmit"], ok(None))
        # Numbers outside an argument's type are refused, never wrapped.
        u32 = "expected an integer from 0 to 4294967295, got "
        self.assertEqual(got["badHandler"], {"err": "invalid args `handler` for command `listen`: " + u32 + "-1"})
        self.assertEqual(got["badRgba"], {"err": "invalid args `rgba` for command `new`: element 0: expected an "
                                                 "integer from 0 to 255, got 256"})
        self.assertEqual(got["badLabel"], {"err": "invalid args `label` for command `title`: expected a string, got 5"})
        self.assertEqual(got["badEvent"],
                         {"err": "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."})
        self.assertEqual(got["imageSize"], ok({"width": 2, "height": 1}))
        # Raw answers arrive as an array buffer over the scheme; the message
        # handler transport writes them as an array of numbers.
        pixels = [1, 2, 3, 4, 5, 6, 7, 8]
        self.assertEqual(got["imageRgba"], ok(pixels if raw_as_array else {"bytes": pixels}))
        self.assertEqual(got["imageClose"], ok(None))
        self.assertEqual(got["imageAfterClose"]["err"][:12], "resource id ")
        events = got["events"]
        self.assertEqual(events["received"], [{"event": "ping", "payload": {"n": 7}, "id": events["eventId"]}])

    def test_local_page_commands_over_the_scheme(self):
        self.run_local("bridge_local.html")
        got = self.site.report("scheme")
        self.check_local_answers(got)
        self.assertFalse(got["fallbackWarned"])

    def test_local_page_commands_over_the_forced_fallback(self):
        self.run_local("bridge_fallback.html")
        got = self.site.report("fallback")
        self.assertTrue(got["fallbackWarned"], "the scheme was not blocked, the fallback was not exercised")
        self.check_local_answers(got, raw_as_array=True)

    def test_channels_and_window_events_reach_the_local_page(self):
        self.run_local("bridge_local.html")
        wid = self.window()
        self.site.key = invoke_key_of(self.proc.pid)
        self.site.report("listening")
        channels = self.site.report("channels")
        self.assertEqual(channels["raw1020"], 1020)
        self.assertEqual(channels["raw1024"], 1024)
        self.assertEqual(channels["refetch"], {"err": "data not found"})

        subprocess.run(["xdotool", "windowsize", wid, "900", "700"], check=True)
        resized = self.site.wait(lambda: any(e["event"] == "kestrel://resize" and e["payload"] == {
            "width": 900, "height": 700} for e in self.site.events))
        self.assertTrue(resized, "no resize event with the new size: %s" % self.site.events)

        # A listener for close requests keeps the window open: after the
        # request the client still runs and its window still reports a
        # further resize to the page.
        subprocess.run([ARGS.helper, "close", wid], check=True)
        self.assertTrue(self.site.wait(lambda: any(e["event"] == "kestrel://close-requested"
                                                   for e in self.site.events)))
        subprocess.run(["xdotool", "windowsize", wid, "1000", "750"], check=True)
        resized = self.site.wait(lambda: any(e["event"] == "kestrel://resize" and e["payload"] == {
            "width": 1000, "height": 750} for e in self.site.events))
        self.assertTrue(resized, "no resize event after the close request: %s" % self.site.events)
        self.assertIsNone(self.proc.poll(), "the client ended although a page listens for close requests")
        self.window(timeout=5)

    def test_updater_commands_from_the_local_page(self):
        work = self.tmp.name
        # The client runs as an AppImage, so installing replaces that file.
        appimage = os.path.join(work, "Mournvale.AppImage")
        with open(ARGS.client, "rb") as f:
            client = f.read()
        self.assertEqual(client.count(MARKER_RPM), 1)
        with open(appimage, "wb") as f:
            f.write(client.replace(MARKER_RPM, MARKER_APP))
        os.chmod(appimage, 0o755)
        new_program = b"#!/bin/sh\necho the new release\n"
        stage = os.path.join(work, "stage", "dist")
        os.makedirs(stage)
        with open(os.path.join(stage, "Mournvale.AppImage"), "wb") as f:
            f.write(new_program)
        archive = os.path.join(work, "release.tar.gz")
        subprocess.run(["tar", "-C", os.path.dirname(stage), "-czf", archive, "dist/Mournvale.AppImage"], check=True)
        subprocess.run(["minisign", "-S", "-s", os.path.join(ARGS.fixtures, "test-release.key"), "-m", archive,
                        "-x", archive + ".minisig"], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(archive, "rb") as f:
            release = f.read()
        with open(archive + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        host = update_host(work, release, signature)
        self.addCleanup(host.close)

        self.start("location.href = 'kestrel://localhost/bridge_updater.html';", program=appimage,
                   APPIMAGE=appimage, SSL_CERT_FILE=os.path.join(work, "ca.pem"))
        self.window()
        self.site.key = invoke_key_of(self.proc.pid)
        got = self.site.report("updater", timeout=60)
        self.assertNotIn("failed", got)

        self.assertEqual(got["none"], {"ok": None})
        # The first check's headers came as a Map; its "__proto__" entry is a
        # header like any other.
        proto_headers = [h.get("__proto__") for _, h in host.requests]
        self.assertEqual([h for h in proto_headers if h is not None], ["kept"])
        self.assertEqual(got["badTimeout"],
                         {"err": "invalid args `timeout` for command `check`: expected an integer from 0 to "
                                 "4294967295, got \"abc\""})
        found = got["found"]
        self.assertEqual({k: found[k] for k in ("currentVersion", "version", "body")},
                         {"currentVersion": "0.1.5", "version": "0.2.0", "body": "A newer release"})
        self.assertTrue(found["date"].startswith("2026-12-01T10:00:00"), found["date"])
        self.assertEqual(found["rawJson"], manifest(signature, 0))
        self.assertEqual(got["early"], {"err": "the update has not been downloaded yet"})

        # Progress reaches the page over the channel, in order.
        self.assertEqual(got["download"], {"ok": None})
        messages = got["messages"]
        self.assertEqual([m["index"] for m in messages], list(range(len(messages))))
        events = [m["message"] for m in messages]
        self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": len(release)}})
        self.assertEqual(events[-1], {"event": "Finished"})
        self.assertEqual({e["event"] for e in events[1:-1]}, {"Progress"})
        self.assertEqual(sum(e["data"]["chunkLength"] for e in events[1:-1]), len(release))

        self.assertEqual(got["install"], {"ok": None})
        with open(appimage, "rb") as f:
            self.assertEqual(f.read(), new_program)
        self.assertEqual(got["unknown"]["err"][:12], "resource id ")
        # Installing from a page does not restart the client.
        self.assertIsNone(self.proc.poll())

        # 8,191 bytes of JSON are written into the delivering script; 8,192
        # bytes wait in the cache until the script fetches them, so the page
        # callback runs from that fetch's promise rather than from the
        # script's top level.
        for size, fetched in ((8191, False), (8192, True)):
            answer = got["json%d" % size]
            self.assertEqual(answer["length"], size, "padding missed the size; rid %s" % answer["rid"])
            top_level = answer["stack"].strip().splitlines()[-1].startswith("global code@")
            self.assertEqual(top_level, not fetched, answer["stack"])

        # The client's own start-up check (which starts a little after the
        # page's first load) and the page's first check were told there is
        # nothing new.
        def plain_checks():
            return [path for path, headers in list(host.requests)
                    if path == "/desktop/latest.json" and headers.get("X-Pad") is None]
        deadline = time.monotonic() + 30
        while len(plain_checks()) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        requests = [(path, headers.get("X-Pad")) for path, headers in list(host.requests)]
        self.assertEqual(len(plain_checks()), 2, requests)
        # The download sends the headers the check was given.
        self.assertIn((RELEASE_PATH, "0"), requests)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--fixtures", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
