"""A release made with the real tools reaches a running client.

The test packs the production client as version 9.9.9 (.rpm), signs it with
tools/release and the test key, and serves latest.json and the package from a
local HTTPS host on 127.0.0.1:47802 whose CA is made by openssl. The test
client (marker RPM, endpoint on that host, test public key) checks, verifies,
and installs through a fake pkexec first on PATH that runs the real
`rpm -U --root <scratch> --nodeps`. The scratch root must then hold the new
executable, the old process must end with status 0, and the relaunched client
must ask the host again.

    update_end_to_end_test.py <mournvale-test> <tools/release> <cpack> <CPackConfig.cmake>
                              <stamp_bundle_kind> <fixtures dir>
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import UPDATE_PORT as PORT, UpdateHost, wait_for  # noqa: E402
from test_ca import make_certificates  # noqa: E402

CLIENT, RELEASE, CPACK, CPACK_CONFIG, STAMP, FIXTURES = sys.argv[1:7]
HOST = "127.0.0.1"
VERSION = "9.9.9"
DEADLINE = 120
LATEST = "/desktop/latest.json"


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"{command[0]} failed: {result.stdout}{result.stderr}")
    return result.stdout


def serve(site, cert, key):
    """Serves the files of `site` under /desktop/. The manifest is offered
    once; later checks get 204, so the relaunched client finds nothing to
    install."""
    routes = {}
    for name in os.listdir(site):
        with open(os.path.join(site, name), "rb") as f:
            routes["/desktop/" + name] = (200, f.read())
    manifest = routes[LATEST]
    routes[LATEST] = lambda request, seen: manifest if seen == 1 else (204, b"")
    return UpdateHost(routes, cert, key)


def expect(what, predicate, client):
    if not wait_for(predicate, DEADLINE, interval=0.2):
        fail(f"timed out waiting for {what}; client exit status {client.poll()}")


def group_alive(pgid):
    """Whether a process of the group still runs (ended ones may wait to be
    reaped by whoever adopted them)."""
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            return True
    return False


def end_group(pgid):
    """Ends the process group: politely first, then for good if it is still
    there after a while."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(pgid, sig)
        except ProcessLookupError:
            return
        wait_for(lambda: not group_alive(pgid), 10)


def main():
    work = tempfile.mkdtemp(prefix="mv-update-e2e.")
    client = None
    try:
        site = os.path.join(work, "site")
        packages = os.path.join(work, "packages")
        scratch = os.path.join(work, "scratch-root")
        os.makedirs(site)
        os.makedirs(scratch)

        # The release: the production client packed as 9.9.9 (marker RPM), signed.
        run([CPACK, "-G", "RPM", "--config", CPACK_CONFIG, "-B", packages, "-D", f"CPACK_PACKAGE_VERSION={VERSION}"])
        rpm = [f for f in os.listdir(packages) if f.endswith(".rpm")]
        if len(rpm) != 1 or VERSION not in rpm[0]:
            fail(f"expected one {VERSION} .rpm, found {rpm}")
        rpm = os.path.join(packages, rpm[0])
        shutil.copy(rpm, site)
        run([RELEASE, "--version", VERSION, "--notes", "End-to-end test release",
             "--key", os.path.join(FIXTURES, "test-release.key"),
             "--pubkey", os.path.join(FIXTURES, "test-release.pubkey"),
             "--base-url", f"https://{HOST}:{PORT}/desktop/", "--out", site, rpm], stdin=subprocess.DEVNULL)

        ca, cert, key = make_certificates(work)
        host = serve(site, cert, key)

        # pkexec stand-in: records its arguments and runs the real rpm into the scratch root.
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        record = os.path.join(work, "pkexec.args")
        with open(os.path.join(bin_dir, "pkexec"), "w") as f:
            f.write(f"""#!/bin/sh
printf '%s\\n' "$@" > '{record}'
[ "$1" = rpm ] && [ "$2" = -U ] || exit 126
exec rpm -U --root '{scratch}' --dbpath /var/lib/rpm --nodeps "$3"
""")
        os.chmod(os.path.join(bin_dir, "pkexec"), 0o755)

        # The client runs from a copy, so its relaunch starts that copy.
        exe = os.path.join(work, "mournvale-test")
        shutil.copy(CLIENT, exe)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", SSL_CERT_FILE=ca, HOME=home,
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   TMPDIR=work)
        stdout_path, stderr_path = os.path.join(work, "client.stdout"), os.path.join(work, "client.stderr")
        with open(stdout_path, "w") as stdout, open(stderr_path, "w") as stderr:
            # Own process group: the relaunched client joins it and is ended with it.
            client = subprocess.Popen([exe], env=env, stdout=stdout, stderr=stderr, stdin=subprocess.DEVNULL,
                                      start_new_session=True)

        installed = os.path.join(scratch, "usr", "bin", "mournvale")
        expect("the package to be installed", lambda: os.path.exists(record) and os.path.exists(installed), client)
        with open(record) as f:
            args = f.read().splitlines()
        if args[:2] != ["rpm", "-U"] or not args[2].endswith("/package.rpm"):
            fail(f"pkexec was run with {args}")
        expect("the old client to exit", lambda: client.poll() is not None, client)
        if client.returncode != 0:
            fail(f"the old client exited with {client.returncode}")
        expect("the relaunched client to check again", lambda: host.paths().count(LATEST) >= 2, client)

        queried = run(["rpm", "--root", scratch, "--dbpath", "/var/lib/rpm", "-q", "--qf", "%{VERSION}", "mournvale"])
        if queried != VERSION:
            fail(f"the scratch root holds mournvale {queried}")
        marker = run([STAMP, "--read", installed]).strip()
        if marker != "RPM":
            fail(f"the installed executable carries the marker {marker}")
        # The package is asked for once the manifest has been read.
        if host.paths()[:2] != [LATEST, "/desktop/" + os.path.basename(rpm)]:
            fail(f"unexpected requests {host.paths()}")
        with open(stderr_path) as f:
            errors = f.read()
        if "update check failed" in errors:
            fail(f"the client reported a failed update: {errors}")
        if os.path.getsize(stdout_path):
            fail("the client wrote to standard output")
        print(f"ok: {VERSION} installed into {scratch} and the client relaunched")
    finally:
        if client is not None:
            end_group(client.pid)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
