// Round trips per second of a small JSON command from the local page, over
// the `ipc` scheme and over the message fallback, against a raw fetch of a
// custom scheme whose handler does no parsing and no permission work. All
// three run in the same web view, interleaved in rounds.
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
#include "core/app_handle.hpp"
#include "core/invoke_key.hpp"
#include "webview/page_bridge.hpp"
#include "webview/script_evaluation.hpp"
#include "webview/uri_scheme_glue.hpp"

namespace {

using namespace mv;

// The page: three loops of sequential calls, each timed with performance.now().
// The fallback answers through runCallback, which this page provides itself.
constexpr const char* kPage = R"html(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
(() => {
const KEY = '__KEY__';
const pending = new Map();
window.__KESTREL_INTERNALS__ = { runCallback(id, data) { const f = pending.get(id); pending.delete(id); if (f) f(data); } };
let next = 1;
const ipcUrl = 'ipc://localhost/' + encodeURIComponent('plugin:app|version');
async function viaScheme() {
  const id = next++;
  const r = await fetch(ipcUrl, { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json',
    'Kestrel-Callback': String(id), 'Kestrel-Error': String(id + 1), 'Kestrel-Invoke-Key': KEY } });
  if (r.headers.get('Kestrel-Response') !== 'ok') throw new Error('refused: ' + await r.text());
  return r.json();
}
function viaFallback() {
  const id = next; next += 2;
  return new Promise((resolve, reject) => {
    pending.set(id, resolve);
    pending.set(id + 1, reject);
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:app|version', callback: id, error: id + 1, payload: {},
      options: { customProtocolIpcBlocked: true }, __KESTREL_INVOKE_KEY__: KEY }));
  });
}
// The same request and the same checks of the answer as viaScheme, so that
// the two differ only in what the host does with the request.
async function viaRaw() {
  const id = next++;
  const r = await fetch('rawbench://localhost/' + encodeURIComponent('plugin:app|version'), { method: 'POST', body: '{}',
    headers: { 'Content-Type': 'application/json', 'Kestrel-Callback': String(id), 'Kestrel-Error': String(id + 1),
      'Kestrel-Invoke-Key': KEY } });
  if (r.headers.get('Kestrel-Response') !== 'ok') throw new Error('refused: ' + await r.text());
  return r.json();
}
async function rate(fn, calls) {
  const t0 = performance.now();
  for (let i = 0; i < calls; i++) if ((await fn()) !== '0.1.5') throw new Error('wrong answer');
  return calls * 1000 / (performance.now() - t0);
}
window.runBench = async (calls, rounds) => {
  const out = { raw: [], scheme: [], fallback: [] };
  try {
    await rate(viaRaw, 20); await rate(viaScheme, 20); await rate(viaFallback, 20);
    for (let r = 0; r < rounds; r++) {
      out.raw.push(await rate(viaRaw, calls));
      out.scheme.push(await rate(viaScheme, calls));
      out.fallback.push(await rate(viaFallback, calls));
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
  parts.plugins = [](std::string_view name) {
    bridge::Plugin p;
    if (name == "app") p.commands["version"] = [](bridge::Invocation call) { call.resolver.resolve_json("0.1.5"); };
    return p;
  };
  auto bridge = webview::PageBridge::install(app, std::move(parts));

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "web-context", web_context, nullptr));
  bridge->connect_script_messages(view, manager, "main");
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_object_set_data_full(G_OBJECT(view), "webview_id", g_strdup("main"), g_free);
  bridge->add_user_scripts(manager, "main");
  bridge->attach_evaluation(view, "main");
  if (!bridge->register_schemes(web_context, view, "main")) return 2;
  // The peer: the same scheme glue, answered without parsing or checks.
  auto raw = webview::register_uri_scheme(
      web_context, "rawbench", [](const std::string&, const bridge::SchemeRequest&, bridge::SchemeResponder respond) {
        bridge::SchemeResponse r;
        r.headers = {{"Content-Type", "application/json"}, {"Kestrel-Response", "ok"}};
        bridge::add_ipc_cors_headers(r);
        r.body = bridge::to_body("\"0.1.5\"");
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
