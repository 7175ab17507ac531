"""Shared pieces of the end-to-end tests that run the real client: waiting
for a condition, the game's test site on 127.0.0.1:47801, the update host on
127.0.0.1:47802, and finding the client's window and processes.

The tests put this directory on sys.path themselves, so that they also run
by hand outside CTest."""
import http.server
import json
import os
import signal
import ssl
import subprocess
import threading
import time
import urllib.parse

SITE_PORT = 47801
UPDATE_PORT = 47802
TITLE = "Mournvale Gaming"


# --- waiting ---

def wait_for(predicate, timeout=30, interval=0.1):
    """Calls `predicate` until it gives a true value and returns that value;
    after `timeout` seconds returns its last (false) value. The bound only
    keeps a broken client from hanging the suite: the things waited for
    happen on the client's own time."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)


def wait_until(predicate, what, timeout=30, interval=0.1):
    """As wait_for, but a timeout is a failure that names `what` (a text, or a
    function giving one, asked only then)."""
    value = wait_for(predicate, timeout, interval)
    if not value:
        raise AssertionError("timed out waiting for %s" % (what() if callable(what) else what))
    return value


# --- servers ---

def bind(handler, port, timeout=60, host="127.0.0.1"):
    """A threaded server on host:port; another test run on this machine may
    still hold the port for a while."""
    failure = []

    def attempt():
        try:
            return http.server.ThreadingHTTPServer((host, port), handler)
        except OSError as e:
            failure[:] = [e]
            return None

    server = wait_for(attempt, timeout, interval=0.5)
    if server is None:
        raise failure[0]
    return server


def _start(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def _stop(server):
    server.shutdown()
    server.server_close()


class Site:
    """The game's test origin, served from a thread of the test.

    GET "/" answers `index` with `status` and, when `set_cookie` is set, that
    Set-Cookie header; with `every_path` the index answers every other path as
    well (but /favicon.ico), otherwise other paths get 404. "/key" answers
    `key`, the invoke key a test hands to its pages, and `files` maps further
    paths to (content type, text). Every answer allows any origin.

    Pages report in two ways. GET /report?name=value&... adds the query as a
    dict to `reports`. POST /report/<name> with a JSON body, or POST /report
    with {"name": ..., "value": ...}, keeps the value by name in `posted`;
    the values of "event" also collect in `events`. Every GET request is
    recorded in `requests` as (path, query dict, headers). Reports are
    separate requests: nothing may depend on the order in which they arrive."""

    def __init__(self, index="", every_path=False, port=SITE_PORT, host="127.0.0.1"):
        self.index = index
        self.every_path = every_path
        self.status = 200
        self.set_cookie = None
        self.key = ""
        self.files = {}
        self.requests = []
        self.reports = []
        self.posted = {}
        self.events = []
        # Reentrant, so that a predicate waited for may use the accessors.
        self.cond = threading.Condition(threading.RLock())
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self, status, content_type=None, body=b"", headers=()):
                self.send_response(status)
                self.send_header("Access-Control-Allow-Origin", "*")
                if content_type:
                    self.send_header("Content-Type", content_type)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(url.query))
                with site.cond:
                    site.requests.append((url.path, query, dict(self.headers)))
                    if url.path == "/report":
                        site.reports.append(query)
                    site.cond.notify_all()
                if url.path == "/report":
                    return self.answer(204)
                if url.path in site.files:
                    content_type, text = site.files[url.path]
                    return self.answer(200, content_type, text.encode())
                if url.path == "/key":
                    return self.answer(200, "text/plain", site.key.encode())
                if url.path == "/" or (site.every_path and url.path != "/favicon.ico"):
                    cookie = [("Set-Cookie", site.set_cookie)] if site.set_cookie else []
                    return self.answer(site.status, "text/html; charset=utf-8", site.index.encode(), cookie)
                self.answer(404)

            def do_POST(self):
                path = urllib.parse.urlsplit(self.path).path
                data = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"null")
                if path == "/report":
                    name, data = data["name"], data["value"]
                else:
                    name = path.rsplit("/", 1)[-1]
                with site.cond:
                    if name == "event":
                        site.events.append(data)
                    site.posted[name] = data
                    site.cond.notify_all()
                self.answer(204)

            def do_OPTIONS(self):
                self.answer(204, headers=[("Access-Control-Allow-Headers", "*")])

            def log_message(self, *args):
                pass

        self.server = _start(bind(Handler, port, host=host))

    def close(self):
        _stop(self.server)

    def clear(self):
        """Forgets what was requested and reported so far."""
        with self.cond:
            del self.requests[:], self.reports[:], self.events[:]
            self.posted.clear()

    def wait(self, predicate, timeout=30):
        """Waits until `predicate` (asked again after every request) gives a
        true value and returns it, or its last value after `timeout`."""
        with self.cond:
            return self.cond.wait_for(predicate, timeout)

    def reports_with(self, key):
        """The GET reports that carry `key`."""
        with self.cond:
            return [q for q in self.reports if key in q]

    def wait_report(self, key, value=None, timeout=30):
        """The first GET report carrying `key` (with `value`, when given), or
        None after `timeout`."""
        def match():
            return next((q for q in self.reports_with(key) if value is None or q[key] == value), None)

        return self.wait(match, timeout)

    def report(self, name, timeout=30, diagnosis=None):
        """The value posted as `name`; fails after `timeout` without one,
        adding what `diagnosis()` says when given."""
        if not self.wait(lambda: name in self.posted, timeout):
            with self.cond:
                seen = sorted(self.posted)
            raise AssertionError("no report %r from the page (got %s)%s" % (
                name, seen, "; " + diagnosis() if diagnosis else ""))
        with self.cond:
            return self.posted[name]

    def pages(self):
        """(path, headers) of every page request: all but reports and the icon."""
        with self.cond:
            return [(p, h) for (p, q, h) in self.requests if p not in ("/report", "/favicon.ico")]


class UpdateHost:
    """The update endpoint: HTTPS on 127.0.0.1:UPDATE_PORT with a server
    certificate of the test run's CA (test_ca.make_certificates).

    `routes` maps a path to its answer, (status, body), or to a function
    `respond(request, seen)` giving one, where `seen` counts the requests for
    that path so far, this one included; such a function may block to hold
    its answer back. An answer (status, body, (offset, wait)) sends the body
    up to `offset`, then calls `wait()` before it sends the rest; an answer
    (status, body, pause, headers), `pause` such a pair or None, also sends
    the headers, a list of (name, value). Other paths get 404. Every request
    is recorded in `requests` as (path, headers) before it is answered; a
    POST is answered from the same routes and is also recorded in `posts` as
    (path, headers, body)."""

    def __init__(self, routes, cert, key):
        self.routes = routes
        self.requests = []
        self.posts = []
        self.cond = threading.Condition(threading.RLock())
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                with host.cond:
                    host.posts.append((self.path, self.headers, body))
                self.do_GET()

            def do_GET(self):
                with host.cond:
                    host.requests.append((self.path, self.headers))
                    seen = host.paths().count(self.path)
                    host.cond.notify_all()
                route = host.routes.get(self.path, (404, b"not found"))
                answer = route(self, seen) if callable(route) else route
                status, body = answer[:2]
                self.send_response(status)
                for name, value in (answer[3] if len(answer) > 3 else ()):
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if len(answer) > 2 and answer[2]:
                    offset, wait = answer[2]
                    self.wfile.write(body[:offset])
                    wait()
                    body = body[offset:]
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = bind(Handler, UPDATE_PORT)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        self.server = _start(server)

    def close(self):
        _stop(self.server)

    def paths(self):
        with self.cond:
            return [p for p, _ in self.requests]

    def wait(self, predicate, timeout=90):
        """Waits until `predicate` (asked again after every request) gives a
        true value and returns it, or its last value after `timeout`."""
        with self.cond:
            return self.cond.wait_for(predicate, timeout)


# --- the client's window and processes ---

def windows(pid, env=None):
    """The visible windows of process `pid` that carry the client's title, on
    the display of `env` (the test's own by default)."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                            "^%s$" % TITLE], env=env, capture_output=True, text=True)
    return found.stdout.split()


def find_window(pid, timeout=30, env=None, diagnosis=None):
    """The client's window once it is shown; fails after `timeout` without
    one, adding what `diagnosis()` says when given."""
    found = wait_for(lambda: windows(pid, env), timeout, interval=0.2)
    if not found:
        raise AssertionError("the client's window did not appear" + ("; " + diagnosis() if diagnosis else ""))
    return found[0]


def descendants(pid):
    """Every process below `pid` in the process tree."""
    parents = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        parents.append((int(entry), int(fields[1])))
    children = {}
    for p, parent in parents:
        children.setdefault(parent, []).append(p)
    found, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            found.append(c)
            todo.append(c)
    return found


# Far above what the client holds (about 140 MiB with its web processes):
# only a client that reads without end comes near it.
MEMORY_BOUND = 1 << 30


def resident_bytes(pid):
    """The memory process `pid` holds now (VmRSS), 0 once it has gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


class MemoryGuard:
    """Watches process `pid` from a thread of the test while the test waits
    for other things. Should the process ever hold more than `bound` bytes,
    the guard kills it, so that a client that reads without end does not take
    the machine's memory, and `check` fails from then on."""

    def __init__(self, pid, bound=MEMORY_BOUND):
        self.pid = pid
        self.bound = bound
        self.exceeded = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.done.wait(0.05):
            held = resident_bytes(self.pid)
            if held > self.bound:
                self.exceeded = held
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except OSError:
                    pass
                return

    def check(self):
        """True while the bound holds, so that it can lead a predicate that
        is waited for; fails once it has been passed."""
        if self.exceeded:
            raise AssertionError("process %d held %d MiB, more than %d MiB" % (
                self.pid, self.exceeded >> 20, self.bound >> 20))
        return True

    def stop(self):
        self.done.set()
        self.thread.join()


def web_processes(pid):
    """The web content processes below `pid`."""
    found = []
    for p in descendants(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(p)
        except OSError:
            continue
    return found


def player_locale(name="de_DE.UTF-8"):
    """The environment of a player whose locale is `name` ("de_DE.UTF-8"),
    generating the locale when the system lacks it (as root, with localedef
    of the locales package): gettext ignores LANGUAGE under the C locale, so
    a translated start needs a real one. Categories that would override LANG
    are left out."""
    language, _, charset = name.partition(".")
    wanted = name.lower().replace("utf-8", "utf8")
    have = subprocess.run(["locale", "-a"], capture_output=True, text=True, check=True).stdout.lower().split()
    if wanted not in have:
        made = subprocess.run(["localedef", "-i", language, "-f", charset, name], capture_output=True, text=True)
        if made.returncode != 0:
            raise RuntimeError("cannot generate the locale %s (needs root and the locales package): %s"
                               % (name, made.stderr.strip()))
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANGUAGE")}
    env["LANG"] = name
    return env
