// Round trips per second of a small JSON command from the local page, over
// the `ipc` scheme and over the message fallback, and of a 1 MiB payload
// each way over the `ipc` scheme, against a raw fetch of a custom scheme
// whose handler does no parsing and no permission work. All run in the same
// web view, interleaved call by call.
//
//   ipc_roundtrip [--calls N] [--rounds R]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/ipc_request.hpp"
#include "commands/command_table.hpp"
#include "core/app_handle.hpp"
#include "core/invoke_key.hpp"
#include "webview/page_bridge.hpp"
#include "webview/webview.hpp"
#include "webview/script_evaluation.hpp"
#include "webview/uri_scheme_glue.hpp"
#include "webview/view_label.hpp"

namespace {

using namespace mv;

// The page: sequential calls over three transports, interleaved call by
// call so that a change in the machine's load falls on all of them alike,
// each call timed with performance.now(). A round makes `calls` small calls
// per transport and `calls / 10` (at least 5) calls of 1 MiB each way over
// the two scheme transports. The fallback answers through runCallback,
// which this page provides itself.
constexpr const char* kPage = R"html(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
(() => {
const KEY = '__KEY__';
const pending = new Map();
window.__KESTREL_INTERNALS__ = { runCallback(id, data) { const f = pending.get(id); pending.delete(id); if (f) f(data); } };
let next = 1;
const ipcUrl = 'ipc://localhost/' + encodeURIComponent('plugin:app|version');
const rawUrl = 'rawbench://localhost/' + encodeURIComponent('plugin:app|version');
const ipcBytesUrl = 'ipc://localhost/' + encodeURIComponent('plugin:image|from_bytes');
const rawBytesUrl = 'rawbench://localhost/' + encodeURIComponent('plugin:image|from_bytes');
const payload = new Uint8Array(1 << 20);
for (let i = 0; i < payload.length; i++) payload[i] = (i * 31) & 255;
// The same request and the same checks of the answer for the `ipc` scheme
// and for the raw peer, so that the two differ only in what the host does.
async function post(url, body, type) {
  const id = next++;
  const r = await fetch(url, { method: 'POST', body, headers: { 'Content-Type': type,
    'Kestrel-Callback': String(id), 'Kestrel-Error': String(id + 1), 'Kestrel-Invoke-Key': KEY } });
  if (r.headers.get('Kestrel-Response') !== 'ok') throw new Error('refused: ' + await r.text());
  return r;
}
async function small(url) {
  if ((await (await post(url, '{}', 'application/json')).json()) !== '0.1.5') throw new Error('wrong answer');
}
async function large(url) {
  const back = new Uint8Array(await (await post(url, payload, 'application/octet-stream')).arrayBuffer());
  if (back.length !== payload.length || back[12345] !== payload[12345] || back[back.length - 1] !== payload[payload.length - 1])
    throw new Error('wrong bytes back');
}
function fallback() {
  const id = next; next += 2;
  return new Promise((resolve, reject) => {
    pending.set(id, resolve);
    pending.set(id + 1, reject);
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:app|version', callback: id, error: id + 1, payload: {},
      options: { customProtocolIpcBlocked: true }, __KESTREL_INVOKE_KEY__: KEY }));
  }).then((v) => { if (v !== '0.1.5') throw new Error('wrong answer'); });
}
const transports = {
  raw: () => small(rawUrl), scheme: () => small(ipcUrl), fallback,
  raw_1mib: () => large(rawBytesUrl), scheme_1mib: () => large(ipcBytesUrl),
};
// Round trips per second of each transport over one round; the order of
// the transports turns with every call.
async function round(names, calls) {
  const spent = Object.fromEntries(names.map((n) => [n, 0]));
  for (let i = 0; i < calls; i++)
    for (let k = 0; k < names.length; k++) {
      const name = names[(i + k) % names.length];
      const t0 = performance.now();
      await transports[name]();
      spent[name] += performance.now() - t0;
    }
  return Object.fromEntries(names.map((n) => [n, calls * 1000 / spent[n]]));
}
window.runBench = async (calls, rounds) => {
  const out = { raw: [], scheme: [], fallback: [], raw_1mib: [], scheme_1mib: [] };
  try {
    await round(['raw', 'scheme', 'fallback'], 20);
    await round(['raw_1mib', 'scheme_1mib'], 3);
    for (let r = 0; r < rounds; r++) {
      for (const [n, v] of Object.entries(await round(['raw', 'scheme', 'fallback'], calls))) out[n].push(v);
      const big = await round(['raw_1mib', 'scheme_1mib'], Math.max(5, Math.floor(calls / 10)));
      for (const [n, v] of Object.entries(big)) out[n].push(v);
    }
  } catch (e) { out.error = String(e); }
  window.benchResult = JSON.stringify(out);
};
window.pageReady = true;
})();
</script></body></html>)html";

template <typename Pred>
bool spin_until(Pred done, int seconds) {
  gint64 end = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  return done();
}

std::string poll(WebKitWebView* view, const char* expr, int seconds) {
  std::string value;
  spin_until(
      [&] {
        std::optional<std::string> r;
        webview::evaluate_script(view, expr, [&](std::string json) { r = std::move(json); });
        spin_until([&] { return r.has_value(); }, 5);
        value = r.value_or("");
        if (!value.empty() && value != "null") return true;
        // Wait without blocking the main loop, which serves the page.
        bool waited = false;
        g_timeout_add(
            200,
            [](gpointer p) -> gboolean {
              *static_cast<bool*>(p) = true;
              return G_SOURCE_REMOVE;
            },
            &waited);
        spin_until([&] { return waited; }, 1);
        return false;
      },
      seconds);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 500, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--calls")) calls = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  if (!gtk_init_check(&argc, &argv)) return 2;
  auto context = build_context();
  if (!context) return 2;
  auto key = *generate_invoke_key();
  auto app = std::make_shared<App>(std::move(*context), key, LaunchEnvironment{});
  webview::PageBridge::Parts parts;
  // The client's own plugins, with only the two commands measured.
  parts.plugins.names = commands::registered_plugins();
  parts.plugins.make = [](std::string_view name) {
    bridge::Plugin p;
    if (name == "app") p.commands["version"] = [](bridge::Invocation call) { call.resolver.resolve_json("0.1.5"); };
    // The 1 MiB round trip: the bytes of the request come back as they
    // are. The page bridge dispatches only what its permission table lets
    // the local page call, so this answers under the name of a command that
    // takes the request's bytes.
    if (name == "image")
      p.commands["from_bytes"] = [](bridge::Invocation call) {
        if (auto* bytes = std::get_if<std::vector<unsigned char>>(&call.request.body))
          call.resolver.resolve(bridge::InvokeResponse::raw(std::move(*bytes)));
        else
          call.resolver.reject("expected bytes");
      };
    return p;
  };
  // The client's own permission tables: the calls are checked as the
  // client checks them.
  parts.authority = commands::permission_authority();
  auto bridge = webview::PageBridge::install(app, std::move(parts));

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "web-context", web_context, nullptr));
  // The view's record, as a window keeps it: script evaluation waits in it.
  mv::webview::WebviewRecord record(view);
  bridge->connect_script_messages(view, manager, "main");
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  mv::webview::set_view_label(view, "main");
  bridge->add_user_scripts(manager, "main");
  bridge->attach_evaluation(view, "main");
  if (!bridge->register_schemes(web_context, view, "main")) return 2;
  // The peer: the same scheme glue, answered without parsing or checks; a
  // request with a body of bytes gets its bytes back.
  auto raw = webview::register_uri_scheme(
      web_context, "rawbench",
      [](const std::string&, const bridge::SchemeRequest& request, bridge::SchemeResponder respond) {
        bridge::SchemeResponse r;
        auto type = bridge::find_header(request.headers, "Content-Type");
        if (type && *type == "application/octet-stream") {
          r.headers = {{"Content-Type", "application/octet-stream"}, {"Kestrel-Response", "ok"}};
          r.body = bridge::body_of(request);
        } else {
          r.headers = {{"Content-Type", "application/json"}, {"Kestrel-Response", "ok"}};
          r.body = bridge::to_body("\"0.1.5\"");
        }
        bridge::add_ipc_cors_headers(r);
        respond(std::move(r));
      });
  if (!raw) return 2;
  gtk_widget_show_all(win);

  std::string page = kPage;
  page.replace(page.find("__KEY__"), 7, key);
  webkit_web_view_load_html(view, page.c_str(), "kestrel://localhost/bench.html");
  if (poll(view, "window.pageReady === true || null", 30) != "true") {
    std::fprintf(stderr, "the bench page did not load\n");
    return 1;
  }
  webview::evaluate_script(view, "runBench(" + std::to_string(calls) + ", " + std::to_string(rounds) + ")");
  std::string result = poll(view, "window.benchResult || null", 600);
  std::printf("%s\n", result.c_str());
  gtk_widget_destroy(win);
  g_object_unref(manager);
  g_object_unref(web_context);
  return 0;
}
