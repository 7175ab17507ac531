"""A certificate authority for one test run, made with openssl, a server
certificate for 127.0.0.1 signed by it, and a loopback HTTPS server."""
import http.server
import os
import ssl
import subprocess
import threading
import time


def _openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], result.stderr))


def make_certificates(work):
    """Writes ca.pem, server.pem and server.key into `work` and returns their
    paths in that order."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Mournvale Test CA", cwd=work)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=work)
    with open(os.path.join(work, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.pem", "-days", "2", "-extfile", "san.ext", cwd=work)
    return tuple(os.path.join(work, name) for name in ("ca.pem", "server.pem", "server.key"))


def bind(handler, port):
    """A threaded server on 127.0.0.1:port; another test run on this machine
    may still hold the port for a while."""
    for attempt in range(60):
        try:
            return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        except OSError:
            if attempt == 59:
                raise
            time.sleep(1)


def serve_https(respond, port, cert, key):
    """Answers GET requests over TLS on 127.0.0.1:port from a daemon thread;
    `respond(request)` gives the status and body for a request handler."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            status, body = respond(self)
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = bind(Handler, port)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
