/*
 * Builds a window's WebKitGTK view step by step and ties its signals to the record that keeps its
 * state. The build picks a web context, sets the proxy, creates the view and its record, connects
 * the handlers, packs the view, attaches the page bridge and only then asks for the first load.
 * Signal handlers receive the record as their data pointer, while other code finds it from the
 * view through a key stored on the view. The record's view pointer turns null when the view is
 * finalized, so later work has to check it. Teardown cuts the record's general handlers before
 * destroying the widget, and the remaining cleanup runs from the view's "destroy" signal.
 */
#include "webview/webview.hpp"

#include <cstdlib>

#include "bridge/local_scheme.hpp"
#include "core/config.hpp"
#include "core/data_directory.hpp"
#include "core/startup_trace.hpp"
#include "core/stderr_line.hpp"
#include "core/web_origin.hpp"
#include "webview/door_guard.hpp"
#include "webview/downloads.hpp"
#include "webview/gobject_ptr.hpp"
#include "webview/load_recovery.hpp"
#include "webview/logic/proxy_uri.hpp"
#include "webview/logic/top_navigation.hpp"
#include "webview/new_window.hpp"
#include "webview/notifications.hpp"
#include "webview/permission_requests.hpp"
#include "webview/print_guard.hpp"
#include "webview/renderer_setup.hpp"
#include "webview/storage_api.hpp"
#include "webview/view_label.hpp"
#include "webview/web_context_table.hpp"
#include "webview/webview_attachments.hpp"

namespace mv::webview {
namespace {

constexpr const char* kFailurePrefix = "failed to create webview: ";
// Key under which the view stores its record: the constructor sets it, the destructor clears it
// and `record_of` reads it.
constexpr const char* kRecordKey = "mv-webview-record";

std::unexpected<std::string> failure(const std::string& cause) { return std::unexpected(kFailurePrefix + cause); }

// --- signals ---

void on_close(WebKitWebView*, gpointer data) noexcept {
  // A page that closes itself leaves its window open and empty.
  destroy_webview(*static_cast<WebviewRecord*>(data));
}

// A frame of another origin does not take the game's window elsewhere: the
// top page's new document is refused when its response comes, before
// anything of it is shown, and the game stays. With the player's fresh
// activation in that frame, the address goes to the player's browser
// instead, once. True when the decision was made here.
bool keep_the_game_on_top(WebviewRecord& record, WebKitResponsePolicyDecision* decision) {
  // Only the main frame's own document can replace the game, so responses for subframes and
  // subresources go on to the normal policy.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision) || !record.view) return false;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* destination = request ? webkit_uri_request_get_uri(request) : nullptr;
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  // Stands for the page that asked for the navigation. Without the header the check gets an empty
  // string and the hand-over gets no origin.
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (!destination || top_navigation_allowed(destination, record.doors.address(), referer ? referer : "", game_origin(),
                                             bridge::kLocalOrigin))
    return false;
  // Refused first, so the response is dropped whichever branch follows. A navigation handed to the
  // browser is not counted as refused.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (record.doors.take_hand_over(referer ? web_origin(referer) : std::nullopt))
    hand_to_browser(record.view, destination);
  else
    record.doors.count_refused(Refused::TopNavigation);
  return true;
}

// Returns TRUE when the decision was made here and FALSE to leave it to WebKit. A response passes
// the top-navigation check first; whatever that check leaves open goes to `decide_policy`,
// together with the record's navigation hook.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) noexcept {
  auto& record = *static_cast<WebviewRecord*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    bool handled = false;
    at_c_boundary("webview top navigation",
                  [&] { handled = keep_the_game_on_top(record, WEBKIT_RESPONSE_POLICY_DECISION(decision)); });
    if (handled) return TRUE;
  }
  PolicyKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION   ? PolicyKind::NavigationAction
                    : type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? PolicyKind::NewWindowAction
                                                                            : PolicyKind::Response;
  // Filled for navigation actions only: new-window and response decisions reach `decide_policy`
  // without an address.
  std::optional<std::string> uri;
  if (kind == PolicyKind::NavigationAction) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* text = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (text) uri = text;
  }
  try {
    switch (decide_policy(kind, uri, record.navigation_hook)) {
      case PolicyOutcome::EngineDefault:
        return FALSE;
      case PolicyOutcome::Use:
        webkit_policy_decision_use(decision);
        return TRUE;
      case PolicyOutcome::Ignore:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
  } catch (...) {
    // An exception leaving this noexcept function would end the process. It is reported instead,
    // and the FALSE below leaves the decision to the engine.
    report_callback_failure("webview on_decide_policy");
  }
  return FALSE;
}

// A session that asks for a new view gets the one the window already shows, so automation drives
// the real page and no second view is made.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  return record->view;
}

// The signal belongs to the context, which can outlast the view, hence the check for a view that
// has gone.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  if (!record->view) return;
  auto* info = static_cast<WebKitApplicationInfo*>(g_object_get_data(G_OBJECT(record->view), "mv-app-info"));
  if (info) webkit_automation_session_set_application_info(session, info);
  at_c_boundary("webview on_automation_started", [&] {
    // Kept with the record's other connections, so the session cannot call back with a record that
    // no longer exists.
    record->connections.emplace_back(session, "create-web-view", G_CALLBACK(on_automation_create_view), record);
  });
}

// --- construction steps ---

std::expected<std::optional<std::string>, std::string> data_directory_for(const AppHandle& app,
                                                                          const WindowConfig& config) {
  // Having no directory is a valid result, not an error: the empty optional is passed on to
  // `acquire_web_context`. A directory that is named is made sure to exist before any context uses
  // it.
  std::optional<std::string> dir = window_data_directory(app->config().identifier, config);
  if (dir) {
    if (auto made = ensure_directory(*dir); !made) return std::unexpected(made.error());
  }
  return dir;
}

// Proxy settings belong to the context's website data manager, so they hold for every view that
// shares the context, not just the one being built.
std::expected<void, std::string> apply_proxy(WebKitWebContext* context, const std::optional<std::string>& proxy) {
  if (!proxy) return {};
  auto uri = proxy_uri(*proxy);
  if (!uri) return std::unexpected(uri.error());
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(uri->c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  // The setter does not take ownership of the settings, so they are freed here.
  webkit_network_proxy_settings_free(settings);
  return {};
}

void apply_settings(WebKitWebView* view, const WindowConfig& config) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(s, TRUE);
  webkit_settings_set_enable_webaudio(s, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_page_cache(s, TRUE);
  // A null user agent selects WebKit's default one.
  webkit_settings_set_user_agent(s, config.user_agent ? config.user_agent->c_str() : nullptr);
  if (config.javascript_disabled) webkit_settings_set_enable_javascript(s, FALSE);
}

// Transparency wins over a configured colour, and with neither the view keeps WebKit's default
// background. Channels go from 0-255 to 0-1: a red of 51 becomes 51 / 255.0 = 0.2.
void apply_background(WebKitWebView* view, const WindowConfig& config) {
  GdkRGBA color{0, 0, 0, 0};
  if (!config.transparent) {
    if (!config.background_color) return;
    const Rgba& c = *config.background_color;
    color = {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  }
  webkit_web_view_set_background_color(view, &color);
}

// A box needs expand and fill set to give the view all its spare room; other containers get a
// plain add.
void pack(GtkWidget* container, GtkWidget* view) {
  if (GTK_IS_BOX(container)) {
    gtk_box_pack_start(GTK_BOX(container), view, TRUE, TRUE, 0);
  } else {
    gtk_container_add(GTK_CONTAINER(container), view);
  }
}

}  // namespace

// Only a leading slash marks an embedded page: "/index.html" becomes the local origin followed by
// "/index.html", while "about:blank" and an empty string come back unchanged.
std::string start_url(const std::string& url) {
  if (!url.empty() && url.front() == '/') return std::string(bridge::kLocalOrigin) + url;
  return url;
}

// `doors` is built from `input`, and `printing` from `doors`, so the members must stay declared in
// that order. GLib and the handlers keep the record's address, so it must not move after
// construction.
WebviewRecord::WebviewRecord(WebKitWebView* view)
    : view(view), input(GTK_WIDGET(view)), doors(view, input), printing(view, doors) {
  // `this->view` is the member; a plain `view` here is the parameter, whose address would be dead
  // after the constructor.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&this->view));
  g_object_set_data(G_OBJECT(view), kRecordKey, this);
  // These two go in `own_`, not `connections`, so that they still run when `destroy_webview`
  // clears `connections` and destroys the widget.
  own_.emplace_back(view, "load-changed", G_CALLBACK(on_load_changed), this);
  own_.emplace_back(view, "destroy", G_CALLBACK(on_destroy), this);
}

WebviewRecord::~WebviewRecord() {
  // Handlers are disconnected first, so no signal can reach a record that is partly gone.
  own_.clear();
  connections.clear();
  if (view) {
    // The key is cleared only if it still points to this record, so another record set on the same
    // view is kept.
    if (g_object_get_data(G_OBJECT(view), kRecordKey) == this) g_object_set_data(G_OBJECT(view), kRecordKey, nullptr);
    // Without this, GLib would later write null into the freed record when the view is finalized.
    g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
}

// The one "load-changed" handler of the view: its parts first, in the order
// they depend on each other, then everyone else who follows its loads.
void WebviewRecord::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept {
  // On a commit the door guard learns the new page's address before recovery, scripts or followers
  // see the event. `recovery` is empty until `create_webview` fills it.
  auto& record = *static_cast<WebviewRecord*>(self);
  if (event == WEBKIT_LOAD_COMMITTED)
    at_c_boundary("webview door guard commit", [&] { record.doors.page_committed(webkit_web_view_get_uri(view)); });
  if (record.recovery) at_c_boundary("webview load recovery", [&] { record.recovery->on_load_event(event); });
  at_c_boundary("webview script evaluation", [&] { record.scripts.on_load(view, event); });
  record.loads.dispatch(event);
}

// Runs while the view object still exists, the last point where the parts can finish work that
// needs it.
void WebviewRecord::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto& record = *static_cast<WebviewRecord*>(self);
  record.doors.flush();
  if (record.recovery) record.recovery->shutdown();
  at_c_boundary("webview view gone", [&] { record.scripts.view_gone(); });
}

WebviewRecord* record_of(WebKitWebView* view) {
  return view ? static_cast<WebviewRecord*>(g_object_get_data(G_OBJECT(view), kRecordKey)) : nullptr;
}

// The load comes after handlers, user scripts and schemes so that the first page already meets all
// of them. The caller owns the returned record; on an error no view stays in the container.
std::expected<std::unique_ptr<WebviewRecord>, std::string> create_webview(const AppHandle& app,
                                                                          const WebviewSetup& setup) {
  const WindowConfig& config = setup.config;
  const std::string& label = setup.label;
  const WebviewAttachments* attachments = setup.attachments.get();
  // 1. The web context.
  WebContextChoice choice;
  // Keeps a new private context alive during construction. The view takes its own reference, so
  // the context outlives this local.
  GObjectPtr<WebKitWebContext> ephemeral;
  std::optional<std::string> data_directory;
  if (config.incognito) {
    ephemeral = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    choice.context = ephemeral.get();
    // A private context does not come from `acquire_web_context`, so the frame guard is loaded
    // here. `data_directory` stays empty on this path.
    load_frame_guard(choice.context);
  } else {
    auto dir = data_directory_for(app, config);
    if (!dir) return failure(dir.error());
    data_directory = *dir;
    choice = acquire_web_context(*dir, label);
  }
  startup_mark("web context");
  // 2. The proxy.
  if (auto proxied = apply_proxy(choice.context, config.proxy_url); !proxied) return failure(proxied.error());
  // 3, 4. The view with its own content manager.
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      WEBKIT_WEBSITE_POLICIES(g_object_new(WEBKIT_TYPE_WEBSITE_POLICIES, "autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)));
  // The content manager, context, policies and automation flag can only be set while the view is
  // constructed, so they are passed here and not in `apply_settings`.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), "is-controlled-by-automation",
      gboolean(choice.automation_allowed), "website-policies", policies.get(), "web-context", choice.context, nullptr));
  // Hold the view until it is packed, so that a failure below frees it.
  g_object_ref_sink(view);
  auto record = std::make_unique<WebviewRecord>(view);
  record->app = app;
  record->label = label;
  record->events = setup.events;
  startup_mark("web view object");
  // 5, 6, 7.
  apply_background(view, config);
  // With preedit off, unfinished input method text is not drawn inside the page.
  if (auto* im = webkit_web_view_get_input_method_context(view))
    webkit_input_method_context_set_enable_preedit(im, FALSE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_set_use_system_appearance_for_scrollbars(choice.context, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  apply_settings(view, config);
  enable_storage_api(webkit_web_view_get_settings(view));
  apply_renderer_to_view(GTK_WIDGET(view));
  // 8. Signals.
  record->connections.emplace_back(view, "close", G_CALLBACK(on_close), record.get());
  connect_side_buttons(*record);
  record->connections.emplace_back(view, "decide-policy", G_CALLBACK(on_decide_policy), record.get());
  connect_new_window_requests(*record);
  grant_game_notifications(choice.context);
  save_downloads_in_download_folder(choice.context);
  // Without a data directory, as in an incognito window, the answers file path is empty.
  record->permissions.emplace(
      view, record->doors, PermissionSetup{label, setup.hooks, data_directory ? answers_file_in(*data_directory) : ""});
  // The callback copies the hooks pointer and the label because it outlives this call and its
  // `setup`. Missing hooks make it do nothing.
  record->notifications.emplace(
      view, record->doors,
      [hooks = setup.hooks, label] {
        if (hooks && hooks->present) hooks->present(label);
      },
      label == kMainWindowLabel);
  // Gets the same resolved address as the first load below, and must exist before that load sends
  // its events.
  record->recovery.emplace(view,
                           LoadRecoverySettings{game_origin(), app->config().product_name, start_url(config.url)});
  if (attachments && attachments->connect_script_messages)
    attachments->connect_script_messages(view, manager.get(), label);
  // When this is off, drops are left to the engine's own handling.
  if (config.drag_drop_enabled) connect_drag_and_drop(*record);
  if (choice.serves_automation) {
    // Read back by `on_automation_started`. No destroy function is given, so the view does not own
    // the info.
    g_object_set_data(G_OBJECT(view), "mv-app-info", choice.application_info);
    record->connections.emplace_back(choice.context, "automation-started", G_CALLBACK(on_automation_started),
                                     record.get());
  }
  startup_mark("web view settings and signals");
  // 9, 10.
  pack(setup.container, GTK_WIDGET(view));
  // Drops the reference taken after creation; from here the container keeps the view alive.
  g_object_unref(view);
  set_view_label(view, label);
  // 11, 12, 13. The page bridge.
  if (attachments && attachments->add_user_scripts) attachments->add_user_scripts(manager.get(), label);
  if (attachments && attachments->attach_evaluation) attachments->attach_evaluation(view, label);
  if (attachments && attachments->register_schemes) {
    if (auto registered = attachments->register_schemes(choice.context, view, label); !registered) {
      // The view is already packed, so releasing the record alone would leave it in the container.
      // Its "destroy" handler still finds the record alive here.
      gtk_widget_destroy(GTK_WIDGET(view));
      return failure(registered.error());
    }
  }
  startup_mark("page bridge scripts and schemes");
  // 14. The first load.
  if (config.url != "about:blank") webkit_web_view_load_uri(view, start_url(config.url).c_str());
  // 15, 16.
  startup_mark("first load requested");
  gtk_widget_show_all(GTK_WIDGET(view));
  if (config.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  return record;
}

// Does nothing once the view is finalized. The record stays valid, and its view pointer turns null
// when the last reference to the view goes.
void destroy_webview(WebviewRecord& record) {
  if (!record.view) return;
  WebKitWebView* view = record.view;
  // The record's own handlers go first; what the parts still have to do
  // when the view goes (the last page's refusals, the recovery's timers)
  // runs from the view's "destroy".
  record.connections.clear();
  gtk_widget_destroy(GTK_WIDGET(view));
}

}  // namespace mv::webview
