/*
 * Connects WebKit web views to the command dispatcher and the asset table. Page calls arrive
 * either as script messages or as requests on the IPC scheme; both are tied to a view label before
 * they reach the shared dispatcher, and script-message answers return as scripts evaluated in the
 * view. The attachment hooks and scheme callbacks lock a weak pointer first, so they do nothing
 * once the bridge is gone. The map from label to view is the shared state: `attach_evaluation`
 * fills it, and until that has run for a label, script messages and evaluations for it are
 * dropped.
 */
#include "webview/page_bridge.hpp"

#include <webkit2/webkit2.h>

#include "bridge/ipc_request.hpp"
#include "bridge/ipc_transport.hpp"
#include "core/stderr_line.hpp"
#include "webview/uri_scheme_glue.hpp"
#include "webview/view_label.hpp"
#include "webview/webview.hpp"
#include "webview/webview_attachments.hpp"

namespace mv::webview {
namespace {

constexpr const char* kBridgeKey = "mv-page-bridge";
// Must equal both the detail in the "script-message-received::ipc" signal and the name
// `kMessageHandlerScript` looks up in `window.webkit.messageHandlers`; changing one alone leaves
// page messages undelivered.
constexpr const char* kMessageHandlerName = "ipc";

// The two null lists put no URL restriction on the script. The manager takes its own reference, so
// the one from creation is dropped here.
void add_user_script(WebKitUserContentManager* manager, const std::string& text, bool main_frame_only) {
  WebKitUserScript* script = webkit_user_script_new(
      text.c_str(), main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::shared_ptr<PageBridge> PageBridge::install(const AppHandle& app, Parts parts) {
  auto bridge = std::make_shared<PageBridge>(app, std::move(parts));
  app->manage(bridge->authority_);
  app->manage(bridge->plugins_);
  app->manage(bridge);
  // The bridge lives as long as the application; the attachments only hold
  // it weakly so that the registry owns it alone.
  std::weak_ptr<PageBridge> weak = bridge;
  // Pages still open when the program ends have their wrong-key line written.
  app->on_exit([log = bridge->dispatcher_.key_mismatches] { log->flush(); });
  // Built here rather than in the constructor because the hooks need a weak pointer, which exists
  // only once a `shared_ptr` owns the bridge.
  bridge->attachments_ = std::make_shared<const WebviewAttachments>(WebviewAttachments{
      .connect_script_messages =
          [weak](WebKitWebView* view, WebKitUserContentManager* manager, const std::string& label) {
            if (auto b = weak.lock()) b->connect_script_messages(view, manager, label);
          },
      .add_user_scripts =
          [weak](WebKitUserContentManager* manager, const std::string& label) {
            if (auto b = weak.lock()) b->add_user_scripts(manager, label);
          },
      .attach_evaluation =
          [weak](WebKitWebView* view, const std::string& label) {
            if (auto b = weak.lock()) b->attach_evaluation(view, label);
          },
      .register_schemes = [weak](WebKitWebContext* context, WebKitWebView* view,
                                 const std::string& label) -> std::expected<void, std::string> {
        if (auto b = weak.lock()) return b->register_schemes(context, view, label);
        return {};
      },
  });
  return bridge;
}

// `parts` is moved into `parts_` first, so the later initialisers must read `parts_`; this relies
// on `parts_` being declared before `authority_`. `config_` points into the application's own
// configuration, which therefore has to outlive its use here.
PageBridge::PageBridge(const AppHandle& app, Parts parts)
    : app_(app),
      parts_(std::move(parts)),
      authority_(parts_.authority ? parts_.authority : bridge::PermissionAuthority::for_local_page({})),
      plugins_(std::make_shared<bridge::PluginStore>()),
      config_(&app->config()),
      assets_(app->assets()) {
  bridge::register_builtin_plugins(*plugins_, parts_.plugins);
  dispatcher_ = bridge::Dispatcher{app->invoke_key(), authority_, plugins_, {}};
}

// Entries stay in the map after their view is destroyed, with `view` set to null, so an unknown
// label and a dead view both give null.
PageBridge::ViewEntry* PageBridge::find_view(const std::string& label) {
  auto it = views_.find(label);
  return it != views_.end() && it->second->view ? it->second.get() : nullptr;
}

// The view is the handler's user data and also bounds its lifetime: GLib disconnects the handler
// when the view goes. The signal is connected before the handler is registered so that no early
// message is missed. The bridge is stored on the view as a plain pointer, without a reference.
void PageBridge::connect_script_messages(WebKitWebView* view, WebKitUserContentManager* manager, const std::string&) {
  g_object_set_data(G_OBJECT(view), kBridgeKey, this);
  g_signal_connect_object(manager, "script-message-received::ipc", G_CALLBACK(on_message_received), view,
                          G_CONNECT_DEFAULT);
  webkit_user_content_manager_register_script_message_handler(manager, kMessageHandlerName);
}

void PageBridge::add_user_scripts(WebKitUserContentManager* manager, const std::string& label) {
  // Added first because scripts run in the order they were added, so the later ones in the main
  // frame can already use `window.ipc`.
  add_user_script(manager, std::string(kMessageHandlerScript), true);
  if (!parts_.user_scripts) return;
  for (const auto& script : parts_.user_scripts(label))
    if (!script.text.empty()) add_user_script(manager, script.text, script.main_frame_only);
}

void PageBridge::attach_evaluation(WebKitWebView* view, const std::string& label) {
  auto entry = std::make_unique<ViewEntry>();
  entry->view = view;
  entry->window_label = label;
  // Only a label found among the configured windows gets a real origin, derived from its start
  // URL; any other view keeps "null".
  std::string origin = "null";
  for (const auto& w : config_->windows)
    if (w.label == label) origin = bridge::window_origin(start_url(w.url));
  entry->local = {bridge::LocalContent::from(assets_), config_->security, origin};
  // GObject writes null to this address when the view dies. The entry is on the heap, so moving
  // its `unique_ptr` into the map leaves the address valid.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&entry->view));
  // Attaching a label again frees the old entry. If its view is still alive, the weak pointer must
  // be removed first, or the view's later destruction would write into freed memory.
  if (auto old = views_.find(label); old != views_.end() && old->second->view)
    g_object_remove_weak_pointer(G_OBJECT(old->second->view), reinterpret_cast<gpointer*>(&old->second->view));
  views_[label] = std::move(entry);
  // A page is left when the next load commits, or when its view goes.
  WebviewRecord* record = record_of(view);
  if (!record) return;
  auto log = dispatcher_.key_mismatches;
  // The hooks capture the log and the page-load callback, not the bridge, so they need no lock. On
  // a commit, the previous page's entry is closed before the callback hears of the new page.
  record->scripts.set_page_hooks(
      [log, label, hook = parts_.page_load](bool started, const std::string& url) {
        if (started) log->page_left(label);
        if (hook) hook(label, started, url);
      },
      [log, label] { log->page_left(label); });
}

// Stops at the first failure: if the local scheme is refused, the IPC scheme is not attempted and
// the error goes to the caller.
std::expected<void, std::string> PageBridge::register_schemes(WebKitWebContext* context, WebKitWebView*,
                                                              const std::string&) {
  std::weak_ptr<PageBridge> weak = weak_from_this();
  auto local = register_uri_scheme(
      context, bridge::kLocalScheme,
      [weak](const std::string& label, const bridge::SchemeRequest& request, bridge::SchemeResponder respond) {
        if (auto b = weak.lock()) b->on_local_request(label, request, std::move(respond));
      });
  if (!local) return local;
  return register_uri_scheme(
      context, bridge::kIpcScheme,
      [weak](const std::string& label, const bridge::SchemeRequest& request, bridge::SchemeResponder respond) {
        if (auto b = weak.lock()) b->on_ipc_request(label, request, std::move(respond));
      });
}

void PageBridge::on_local_request(const std::string& label, const bridge::SchemeRequest& request,
                                  bridge::SchemeResponder respond) {
  // A view this bridge does not know still gets the files, with no origin
  // it could claim.
  ViewEntry* entry = find_view(label);
  bridge::LocalSchemeSettings fallback{bridge::LocalContent::from(assets_), config_->security, "null"};
  respond(bridge::handle_local_request(request.uri, entry ? entry->local : fallback));
}

void PageBridge::on_ipc_request(const std::string& label, const bridge::SchemeRequest& request,
                                bridge::SchemeResponder respond) {
  // Stays empty for an unknown or destroyed view, and the request is still passed on without a
  // source. A view attached as "main" yields "main" for both window and web view.
  std::optional<bridge::CallSource> source;
  if (ViewEntry* entry = find_view(label)) source = bridge::CallSource{entry->window_label, label};
  bridge::handle_ipc_scheme_request(dispatcher_, request, source, std::move(respond));
}

void PageBridge::on_message_received(WebKitUserContentManager*, void* result, void* data) noexcept {
  auto* view = static_cast<WebKitWebView*>(data);
  auto* bridge = static_cast<PageBridge*>(g_object_get_data(G_OBJECT(view), kBridgeKey));
  if (!bridge) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  G_GNUC_END_IGNORE_DEPRECATIONS
  gchar* text = value ? jsc_value_to_string(value) : nullptr;
  if (!text) return;
  // An exception leaving this `noexcept` callback would end the program, so the work runs inside
  // the boundary helper. `text` is owned here and freed afterwards, which works because
  // `on_script_message` receives its own `std::string` copy.
  at_c_boundary("page_bridge PageBridge::on_message_received", [&] {
    bridge->on_script_message(view, text);
  });
  g_free(text);
}

void PageBridge::on_script_message(WebKitWebView* view, std::string text) {
  const std::string label = view_label(view);
  ViewEntry* entry = label.empty() ? nullptr : find_view(label);
  if (!entry) return;
  const char* uri = webkit_web_view_get_uri(view);
  // A view that has no URI yet passes on an absent page URL rather than an empty string.
  std::optional<std::string> page_url = uri ? std::optional<std::string>(uri) : std::nullopt;
  bridge::handle_ipc_script_message(dispatcher_, text, page_url, bridge::CallSource{entry->window_label, label},
                                    evaluator(label), parts_.channels);
}

// `views_` belongs to the main thread, so the lookup happens inside the job, not in the caller.
// GLib runs the job at once if the calling thread can own the default main context, and otherwise
// queues it. If the view is gone by then, the script is dropped and `callback` is not called. The
// destroy function frees the job in either case.
void PageBridge::evaluate(const std::string& label, std::string script, ScriptResultCallback callback) {
  struct Job {
    std::weak_ptr<PageBridge> bridge;
    std::string label;
    std::string script;
    ScriptResultCallback callback;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* job = static_cast<Job*>(p);
        if (auto b = job->bridge.lock())
          if (ViewEntry* entry = b->find_view(job->label))
            evaluate_script(entry->view, std::move(job->script), std::move(job->callback));
        return G_SOURCE_REMOVE;
      },
      new Job{weak_from_this(), label, std::move(script), std::move(callback)},
      [](gpointer p) { delete static_cast<Job*>(p); });
}

// Binds the label, not the view: each script goes to whichever live view holds that label when its
// job runs.
bridge::EvaluateScript PageBridge::evaluator(const std::string& label) {
  return [weak = weak_from_this(), label](std::string script) {
    if (auto b = weak.lock()) b->evaluate(label, std::move(script));
  };
}

}  // namespace mv::webview
