#!/usr/bin/env python3
"""The running client against an update host that misbehaves, and behind the
desktop's proxy.

The test client runs under the test's X display against a local HTTPS update
host on 127.0.0.1:47802 whose certificate comes from a CA made here with
openssl. Each scenario checks the one line the client prints, that it keeps
running, and that nothing is left in its temporary directories:

  http_release       a signed manifest offers its release over plain http: refused, never requested
  endless_release    the release body goes on past its Content-Length
  endless_manifest   the manifest body never ends
  read_only_tmp      every temporary directory is read-only (the line names each one)
  gnome_proxy        a proxy set only in GNOME's settings carries the update check and download
  gnome_proxy_down   a proxy set only in GNOME's settings that nothing answers
"""
import argparse
import base64
import http.server
import json
import os
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import bind  # noqa: E402
from test_ca import make_certificates  # noqa: E402

ARGS = None
PORT = 47802
HOST = "https://127.0.0.1:%d" % PORT
ENDPOINT = HOST + "/desktop/latest.json"
RELEASE_PATH = "/releases/mournvale-0.2.0-1.x86_64.rpm"
FAILURE_PREFIX = "update check failed: "


def wait_until(predicate, limit=90):
    """Waits for something the client does on its own time; the bound only
    keeps a broken client from hanging the suite."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def signature(work):
    """A well-formed signature by the test key, as the check reads it before
    any download. It is over a stand-in file: every scenario fails before the
    release would be verified."""
    stand_in = os.path.join(work, "stand-in")
    with open(stand_in, "wb") as f:
        f.write(b"stand-in")
    subprocess.run(["minisign", "-S", "-s", os.path.join(ARGS.fixtures, "test-release.key"), "-m", stand_in],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(stand_in + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def manifest(url, signature):
    return json.dumps({"version": "0.2.0", "platforms": {"linux-x86_64-rpm": {"url": url, "signature": signature}}})


class UpdateHost:
    """Answers by path over HTTPS and records the paths asked for. A route is
    (status, body) or (status, body, announced length or None, endless)."""

    def __init__(self, work, routes):
        self.routes = routes
        self.requests = []
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                host.requests.append(self.path)
                status, body, length, endless = (host.routes.get(self.path, (404, b"not found")) + (None, False))[:4]
                self.send_response(status)
                if length is not None or not endless:
                    self.send_header("Content-Length", str(length if length is not None else len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                try:
                    self.wfile.write(body)
                    while endless:  # until the client gives up
                        self.wfile.write(b"\0" * 65536)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        self.server = bind(Handler, PORT)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ConnectProxy:
    """A tiny HTTP proxy that tunnels CONNECT requests and records their
    targets; anything else is answered 502."""

    def __init__(self):
        self.targets = []
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                data = client.recv(4096)
                if not data:
                    return
                head += data
            method, target = head.split(b" ")[:2]
            if method != b"CONNECT":
                self.targets.append("%s %s" % (method.decode(), target.decode()))
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            self.targets.append(target.decode())
            host, port = target.decode().rsplit(":", 1)
            with socket.create_connection((host, int(port))) as upstream:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                sockets = [client, upstream]
                while True:
                    readable, _, _ = select.select(sockets, [], [], 60)
                    if not readable:
                        return
                    for s in readable:
                        data = s.recv(65536)
                        if not data:
                            return
                        (upstream if s is client else client).sendall(data)

    def close(self):
        self.listener.close()


class BoundedUpdate(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="mv-e2e-bounded-")
        self.addCleanup(shutil.rmtree, self.work, True)
        for d in ("home", "cache", "data", "tmp", "config", "runtime"):
            os.makedirs(os.path.join(self.work, d))
        os.chmod(os.path.join(self.work, "runtime"), 0o700)
        make_certificates(self.work)
        self.signature = signature(self.work)
        self.host = None
        self.process = None
        self.proxy = None

    def tearDown(self):
        if self.process:
            # The client may run under a session bus launcher: end the group.
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        if self.host:
            self.host.close()
        if self.proxy:
            self.proxy.close()

    def environment(self):
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        env.update(SSL_CERT_FILE=os.path.join(self.work, "ca.pem"), HOME=os.path.join(self.work, "home"),
                   XDG_CACHE_HOME=os.path.join(self.work, "cache"), XDG_DATA_HOME=os.path.join(self.work, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.work, "config"), TMPDIR=os.path.join(self.work, "tmp"),
                   XDG_RUNTIME_DIR=os.path.join(self.work, "runtime"))
        # No accessibility bus: one started here would live in the private
        # runtime directory, and its address, published on the X server's
        # root window, would outlive this test.
        env["NO_AT_BRIDGE"] = "1"
        return env

    def start_client(self, command=None, env=None):
        self.stderr_path = os.path.join(self.work, "stderr")
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(command or [ARGS.client], env=env or self.environment(),
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                            cwd=self.work, start_new_session=True)

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def failure_lines(self):
        return [l for l in self.stderr().splitlines() if l.startswith(FAILURE_PREFIX)]

    def expect_one_failure(self, message):
        self.assertTrue(wait_until(lambda: self.failure_lines() or self.process.poll() is not None),
                        "no failure line: " + self.stderr())
        self.assertEqual(self.failure_lines(), [FAILURE_PREFIX + message])
        self.assertIsNone(self.process.poll(), self.stderr())  # the client goes on
        for d in ("tmp", "cache"):
            self.assertEqual([n for n in os.listdir(os.path.join(self.work, d)) if n.startswith("kestrel_")], [])

    def serve(self, routes):
        self.host = UpdateHost(self.work, routes)

    def test_http_release(self):
        url = "http://127.0.0.1:%d%s" % (PORT, RELEASE_PATH)
        self.serve({"/desktop/latest.json": (200, manifest(url, self.signature).encode())})
        self.start_client()
        self.expect_one_failure("The release URL must use a secure protocol like `https`: " + url)
        self.assertEqual(self.host.requests, ["/desktop/latest.json"])

    def test_endless_release(self):
        self.serve({"/desktop/latest.json": (200, manifest(HOST + RELEASE_PATH, self.signature).encode()),
                    RELEASE_PATH: (200, b"\xed\xab\xee\xdb", 1000, True)})
        self.start_client()
        self.expect_one_failure("the release at %s%s is longer than the 1000 bytes its response announced"
                                % (HOST, RELEASE_PATH))

    def test_endless_manifest(self):
        self.serve({"/desktop/latest.json": (200, b'{"version":"0.2.0","notes":"', None, True)})
        self.start_client()
        self.expect_one_failure("the manifest at %s is larger than the limit of 1 MiB" % ENDPOINT)

    def test_read_only_tmp(self):
        # The client in a mount namespace of its own where its temporary
        # directory, its cache directory and its own directory are read-only.
        if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
            self.skipTest("mount namespaces are not available here")
        app = os.path.join(self.work, "app")
        os.makedirs(app)
        client = os.path.join(app, "mournvale-test")
        shutil.copy2(ARGS.client, client)
        dirs = [os.path.join(self.work, "tmp"), os.path.join(self.work, "cache"), app]
        script = "".join('mount --bind -o ro "%s" "%s" && ' % (d, d) for d in dirs) + 'exec "$0"'
        self.serve({"/desktop/latest.json": (200, manifest(HOST + RELEASE_PATH, self.signature).encode()),
                    RELEASE_PATH: (200, b"\xed\xab\xee\xdb" + b"\0" * 200)})
        self.start_client(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, client])
        self.expect_one_failure("failed to create temporary directory: " +
                                "; ".join(d + ": Read-only file system" for d in dirs))

    def gnome_session(self, proxy_port):
        """The client's command in a private session bus whose GNOME proxy
        settings (dconf) name the proxy, with no proxy variables. The game's
        own origin is exempt, so only update requests may use the proxy."""
        settings = [
            "gsettings set org.gnome.system.proxy mode manual",
            "gsettings set org.gnome.system.proxy.http host 127.0.0.1",
            "gsettings set org.gnome.system.proxy.http port %d" % proxy_port,
            "gsettings set org.gnome.system.proxy ignore-hosts \"['127.0.0.1:47801']\"",
        ]
        script = " && ".join(settings) + ' && exec "$0"'
        env = self.environment()
        env.update(XDG_CURRENT_DESKTOP="GNOME", GSETTINGS_BACKEND="dconf")
        return ["dbus-run-session", "--", "sh", "-c", script, ARGS.client], env

    def test_gnome_proxy(self):
        # Both update requests go through the proxy; the release is missing,
        # which ends the update with a line once both were made.
        self.proxy = ConnectProxy()
        self.serve({"/desktop/latest.json": (200, manifest(HOST + RELEASE_PATH, self.signature).encode())})
        self.start_client(*self.gnome_session(self.proxy.port))
        self.expect_one_failure("`Download request failed with status: 404 Not Found`")
        self.assertEqual(self.host.requests, ["/desktop/latest.json", RELEASE_PATH])
        self.assertEqual(self.proxy.targets, ["127.0.0.1:%d" % PORT] * 2)

    def test_gnome_proxy_down(self):
        unused = socket.socket()
        unused.bind(("127.0.0.1", 0))
        port = unused.getsockname()[1]  # held, never listened on
        self.addCleanup(unused.close)
        self.serve({"/desktop/latest.json": (204, b"")})
        self.start_client(*self.gnome_session(port))
        self.expect_one_failure("error sending request for url (%s)" % ENDPOINT)
        self.assertEqual(self.host.requests, [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("--client", required=True)
    parser.add_argument("--fixtures", required=True)
    ARGS = parser.parse_args()
    suite = unittest.TestSuite([BoundedUpdate("test_" + ARGS.scenario)])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
