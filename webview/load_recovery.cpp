#include "webview/load_recovery.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

#include <webkit2/webkit2.h>

#include "core/stderr_line.hpp"
#include "webview/logic/load_failure.hpp"
#include "webview/logic/recovery_page.hpp"
#include "webview/logic/retry_plan.hpp"
#include "webview/logic/termination_guard.hpp"

namespace mv::webview {
namespace {

constexpr const char* kDataKey = "mv-load-recovery";

class LoadRecovery {
 public:
  LoadRecovery(WebKitWebView* view, LoadRecoverySettings settings)
      : view_(view), settings_(std::move(settings)), plan_(settings_.delay) {
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), this);
    monitor_ = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
    monitor_handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
  }
  ~LoadRecovery() {
    shutdown();
    g_clear_object(&monitor_);
  }
  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;

 private:
  // --- the offline page and its retries ---

  bool handle_failure(const char* uri, const GError* error) {
    if (!uri || !is_on_site(uri, settings_.site)) return false;
    if (!is_connection_failure(g_quark_to_string(error->domain), error->code)) return false;
    auto wait = plan_.on_failure(uri);
    show_page(
        {RecoveryPageKind::Offline, settings_.product_name, error->message, button_target(plan_.failed_uri()), wait},
        plan_.failed_uri());
    schedule_retry(wait);
    return true;
  }

  void schedule_retry(std::chrono::seconds wait) {
    cancel_retry();
    retry_source_ =
        g_timeout_add_full(G_PRIORITY_DEFAULT, std::chrono::milliseconds(wait).count(), on_retry_due, this, nullptr);
  }

  void cancel_retry() {
    if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
  }

  void retry_now() {
    cancel_retry();
    if (!view_ || plan_.failed_uri().empty()) return;
    webkit_web_view_load_uri(view_, plan_.start_retry().c_str());
  }

  // A page of the client's own stands in for `base`, the address that failed
  // or ended; it carries no command of its own.
  void show_page(const RecoveryPage& page, const std::string& base) {
    own_page_pending_ = true;
    std::string html = render_recovery_page(page);
    webkit_web_view_load_alternate_html(view_, html.c_str(), base.c_str(), base.c_str());
  }

  void on_load_event(WebKitLoadEvent event) {
    if (own_page_pending_) {
      if (event == WEBKIT_LOAD_COMMITTED) own_page_pending_ = false;
      return;
    }
    // Another load is under way (a click on the button, a retry, the player
    // going elsewhere): no retry may cut into it. When a page of its own
    // commits, the client is back on track.
    if (event == WEBKIT_LOAD_STARTED) cancel_retry();
    if (event == WEBKIT_LOAD_COMMITTED) {
      cancel_retry();
      plan_.on_page_committed();
    }
  }

  // --- the web content process ---

  void handle_termination(WebKitWebProcessTerminationReason reason) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto cause =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? TerminationCause::MemoryLimit : TerminationCause::Crashed;
    auto action = guard_.on_terminated(TerminationGuard::Clock::now());
    // The line comes with its newline; the writer adds its own.
    std::string line = termination_line(cause, action);
    if (line.ends_with('\n')) line.pop_back();
    write_stderr_line(line);
    cancel_retry();
    const char* current = webkit_web_view_get_uri(view_);
    std::string uri = current && *current ? current : settings_.home;
    pending_action_ = action;
    pending_cause_ = cause;
    pending_uri_ = uri;
    // The view is in the middle of tearing its process down: act once that
    // has settled.
    if (!idle_source_) idle_source_ = g_idle_add(on_after_termination, this);
  }

  void after_termination() {
    idle_source_ = 0;
    if (!view_) return;
    if (pending_action_ == TerminationAction::Reload) {
      webkit_web_view_load_uri(view_, pending_uri_.c_str());
      return;
    }
    std::string base = page_base(pending_uri_, settings_.home);
    show_page({RecoveryPageKind::Stopped, settings_.product_name, termination_reason(pending_cause_),
               button_target(base), std::nullopt},
              base);
  }

  void shutdown() {
    cancel_retry();
    if (idle_source_) g_source_remove(std::exchange(idle_source_, 0));
    if (monitor_handler_) g_signal_handler_disconnect(monitor_, std::exchange(monitor_handler_, 0));
    if (view_) g_signal_handlers_disconnect_by_data(std::exchange(view_, nullptr), this);
  }

  // --- C callbacks ---

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer self) noexcept {
    try {
      return static_cast<LoadRecovery*>(self)->handle_failure(uri, error);
    } catch (...) {
      return FALSE;
    }
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
    static_cast<LoadRecovery*>(self)->on_load_event(event);
  }
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) noexcept {
    try {
      static_cast<LoadRecovery*>(self)->handle_termination(reason);
    } catch (...) {
      report_callback_failure("load_recovery on_terminated");
    }
  }
  static gboolean on_after_termination(gpointer self) noexcept {
    try {
      static_cast<LoadRecovery*>(self)->after_termination();
    } catch (...) {
      report_callback_failure("load_recovery on_after_termination");
    }
    return G_SOURCE_REMOVE;
  }
  static gboolean on_retry_due(gpointer data) noexcept {
    auto* self = static_cast<LoadRecovery*>(data);
    self->retry_source_ = 0;
    self->retry_now();
    return G_SOURCE_REMOVE;
  }
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) noexcept {
    // The desktop says the network is back: retry a waiting page at once.
    auto* self = static_cast<LoadRecovery*>(data);
    if (available && self->retry_source_) self->retry_now();
  }
  static void on_destroy(GtkWidget*, gpointer self) noexcept { static_cast<LoadRecovery*>(self)->shutdown(); }

  WebKitWebView* view_;
  LoadRecoverySettings settings_;
  GNetworkMonitor* monitor_ = nullptr;
  gulong monitor_handler_ = 0;

  RetryPlan plan_;
  guint retry_source_ = 0;
  bool own_page_pending_ = false;

  TerminationGuard guard_;
  TerminationAction pending_action_ = TerminationAction::Reload;
  TerminationCause pending_cause_ = TerminationCause::Crashed;
  std::string pending_uri_;
  guint idle_source_ = 0;
};

}  // namespace

void attach_load_recovery(WebKitWebView* view, LoadRecoverySettings settings) {
  auto* recovery = new LoadRecovery(view, std::move(settings));
  g_object_set_data_full(G_OBJECT(view), kDataKey, recovery, [](gpointer p) { delete static_cast<LoadRecovery*>(p); });
}

}  // namespace mv::webview
