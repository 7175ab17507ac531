#!/usr/bin/env python3
"""The game's service worker shows notifications through the real client,
under the X server and session bus of the test run, with the stand-in
notification service (tests/support/desktop_standins.py). The engine sends a
service worker's notifications to the service itself; what the service
receives shows whether the client's look and desktop bound hold for them.
The game site on 127.0.0.1:47801 (tests/support/e2e.py) serves the page and
the worker and receives what they report."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop_standins  # noqa: E402
import e2e  # noqa: E402

ARGS = None
ORIGIN = "http://127.0.0.1:%d" % e2e.SITE_PORT

# Registers the worker and, once it is active, asks it for `count`
# notifications at once.
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Service worker test</title></head>
<body style="margin:0;background:#325;color:#fff;font:32px sans-serif"><h1>Raids</h1>
<script>
function report(name, value) {
  return fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value === undefined ? null : value)});
}
report('permission', Notification.permission);
navigator.serviceWorker.register('/worker.js')
  .then(function () { return navigator.serviceWorker.ready; })
  .then(function (registration) { registration.active.postMessage(%(count)d); })
  .catch(function (e) { report('failed', String(e)); });
</script></body></html>"""

# Shows as many notifications as it is asked for, all at once, and reports
# how their promises settled; reports the title of a notification clicked.
WORKER = """
function report(name, value) {
  return fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value)});
}
self.addEventListener('install', function () { self.skipWaiting(); });
self.addEventListener('activate', function (event) { event.waitUntil(self.clients.claim()); });
self.addEventListener('message', function (event) {
  var all = [];
  for (var i = 0; i < event.data; ++i)
    all.push(self.registration.showNotification('Raid ' + i, {body: 'Boss <b> & co #' + i}));
  event.waitUntil(Promise.allSettled(all).then(function (results) {
    var shown = results.filter(function (r) { return r.status === 'fulfilled'; }).length;
    return report('flood', {shown: shown, failed: results.length - shown});
  }));
});
self.addEventListener('notificationclick', function (event) {
  event.waitUntil(report('notificationclick', event.notification.title));
});
"""


def look(number):
    """What the service receives for the worker's notification `number`:
    the client's look, the worker's title, and its body escaped since the
    stand-in reads markup."""
    return {"app_name": "Mournvale", "app_icon": "mournvale", "summary": "Raid %d" % number,
            "body": "Boss &lt;b&gt; &amp; co #%d" % number, "actions": ["default", "Open"],
            "desktop_entry": "mournvale", "image": [32, 32, 32 * 32 * 4]}


class Client:
    """The test client with the environment of a test, its standard error
    kept in a file."""

    def __init__(self, env):
        self.stderr_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([ARGS.client], env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr_file)

    def stderr(self):
        """What the client wrote on standard error, but the update check's
        line: no update host answers these tests."""
        self.stderr_file.seek(0)
        lines = self.stderr_file.read().decode(errors="replace").splitlines(keepends=True)
        return "".join(l for l in lines if not l.startswith("update check failed: "))

    def window(self):
        return e2e.find_window(self.proc.pid, diagnosis=self.stderr)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class ServiceWorkerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.browser = desktop_standins.Browser(self.tmp.name)
        self.site = e2e.Site()
        self.site.files["/worker.js"] = ("text/javascript", WORKER)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.stop()
        self.site.close()
        self.tmp.cleanup()

    def start(self, service, count):
        self.site.index = PAGE % {"count": count}
        c = Client(self.browser.env())
        self.clients.append(c)
        self.addCleanup(service.close)
        return c

    def notified(self, service):
        """(id, fields) of every notification the service received so far."""
        with service.cond:
            lines = [l for l in service.lines if l.startswith("notify ")]
        return [(int(l.split(" ", 2)[1]), json.loads(l.split(" ", 2)[2])) for l in lines]

    def focused(self):
        return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()

    def test_a_flood_from_the_service_worker_keeps_the_desktop_bound_and_the_clients_look(self):
        service = desktop_standins.Notifications(ARGS.notifications)
        c = self.start(service, 1000)
        wid = c.window()
        self.assertEqual(self.site.report("permission"), "granted")
        # The engine takes every one; the desktop gets a few.
        self.assertEqual(self.site.report("flood", diagnosis=c.stderr), {"shown": 1000, "failed": 0})
        first = e2e.wait_until(lambda: self.notified(service), lambda: "a notification (%s)" % c.stderr())[0]
        self.assertEqual(first[1], look(int(first[1]["summary"].split()[1])))

        # Another program's window takes the focus; a click on the
        # notification gives it back and reaches the worker.
        cover = subprocess.Popen([ARGS.helper, "cover"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (cover.kill(), cover.wait()))
        cover_id = cover.stdout.readline().strip()
        subprocess.run(["xdotool", "windowfocus", "--sync", cover_id], check=True)
        e2e.wait_until(lambda: self.focused() == cover_id, "the other window to take the focus")
        service.send("invoke %d default" % first[0])
        self.assertEqual(self.site.report("notificationclick"), first[1]["summary"])
        e2e.wait_until(lambda: self.focused() == wid, lambda: "the client's window to take the focus back (%s has it)"
                       % self.focused())
        cover.kill()
        cover.wait()

        # What was refused is counted in the game window's line when the
        # window closes; every notification of the worker either reached the
        # desktop or was counted.
        subprocess.run([ARGS.helper, "close", wid], check=True)
        self.assertEqual(c.proc.wait(timeout=30), 0)
        lines = c.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        prefix, _, counted = lines[0].partition(": ")
        self.assertEqual(prefix, "refused on %s/" % ORIGIN)
        self.assertTrue(counted.endswith(" notifications"), lines)
        refused = int(counted.split()[0])
        e2e.wait_until(lambda: len(self.notified(service)) >= 1000 - refused,
                       lambda: "%d notifications on the desktop (got %d)" % (1000 - refused, len(self.notified(service))))
        notified = self.notified(service)
        self.assertEqual(len(notified), 1000 - refused)
        self.assertLessEqual(len(notified), 50)
        for number, fields in notified:
            self.assertEqual(fields, look(int(fields["summary"].split()[1])), number)
        self.assertEqual(len({fields["summary"] for _, fields in notified}), len(notified))

    def test_a_slow_notification_service_still_shows_the_service_workers_notifications(self):
        # The service answers its first call a tenth of a second late: the
        # engine would give up on its capability question after 20 ms.
        service = desktop_standins.Notifications(ARGS.notifications, "--slow-first-ms=100")
        c = self.start(service, 3)
        c.window()
        self.assertEqual(self.site.report("flood", diagnosis=c.stderr), {"shown": 3, "failed": 0})
        e2e.wait_until(lambda: len(self.notified(service)) == 3,
                       lambda: "three notifications (%s; %s)" % (service.lines, c.stderr()))
        self.assertEqual(sorted(fields["summary"] for _, fields in self.notified(service)),
                         ["Raid 0", "Raid 1", "Raid 2"])
        for _, fields in self.notified(service):
            self.assertEqual(fields, look(int(fields["summary"].split()[1])))
        self.assertEqual(c.stderr(), "")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--notifications", required=True)
    parser.add_argument("--helper", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
