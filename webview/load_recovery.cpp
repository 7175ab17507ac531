#include "webview/load_recovery.hpp"

#include <utility>

#include "core/stderr_line.hpp"
#include "webview/logic/load_failure.hpp"
#include "webview/logic/recovery_page.hpp"

namespace mv::webview {

LoadRecovery::LoadRecovery(WebKitWebView* view, LoadRecoverySettings settings)
    : view_(view),
      settings_(std::move(settings)),
      plan_(settings_.delay),
      monitor_(GObjectPtr<GNetworkMonitor>::retain(g_network_monitor_get_default())) {
  connections_.emplace_back(view, "load-failed", G_CALLBACK(on_load_failed), this);
  connections_.emplace_back(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
  connections_.emplace_back(monitor_.get(), "network-changed", G_CALLBACK(on_network_changed), this);
}

// --- the offline page and its retries ---

bool LoadRecovery::handle_failure(const char* uri, const GError* error) {
  if (!uri || !is_on_site(uri, settings_.site)) return false;
  if (!is_connection_failure(g_quark_to_string(error->domain), error->code)) return false;
  auto wait = plan_.on_failure(uri);
  show_page({RecoveryPageKind::Offline, settings_.product_name, error->message, button_target(plan_.failed_uri()), wait},
            plan_.failed_uri());
  schedule_retry(wait);
  return true;
}

void LoadRecovery::schedule_retry(std::chrono::seconds wait) {
  cancel_retry();
  retry_source_ =
      g_timeout_add_full(G_PRIORITY_DEFAULT, std::chrono::milliseconds(wait).count(), on_retry_due, this, nullptr);
}

void LoadRecovery::cancel_retry() {
  if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
}

void LoadRecovery::retry_now() {
  cancel_retry();
  if (!view_ || plan_.failed_uri().empty()) return;
  webkit_web_view_load_uri(view_, plan_.start_retry().c_str());
}

// A page of the client's own stands in for `base`, the address that failed
// or ended; it carries no command of its own.
void LoadRecovery::show_page(const RecoveryPage& page, const std::string& base) {
  own_page_pending_ = true;
  std::string html = render_recovery_page(page);
  webkit_web_view_load_alternate_html(view_, html.c_str(), base.c_str(), base.c_str());
}

void LoadRecovery::on_load_event(WebKitLoadEvent event) {
  if (!view_) return;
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

void LoadRecovery::handle_termination(WebKitWebProcessTerminationReason reason) {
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

void LoadRecovery::after_termination() {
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

void LoadRecovery::shutdown() {
  cancel_retry();
  if (idle_source_) g_source_remove(std::exchange(idle_source_, 0));
  connections_.clear();
  monitor_ = {};
  view_ = nullptr;
}

// --- C callbacks ---

gboolean LoadRecovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                      gpointer self) noexcept {
  return at_c_boundary(
      "load_recovery on_load_failed",
      [&] { return gboolean(static_cast<LoadRecovery*>(self)->handle_failure(uri, error)); }, gboolean(FALSE));
}

void LoadRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) noexcept {
  at_c_boundary("load_recovery on_terminated", [&] { static_cast<LoadRecovery*>(self)->handle_termination(reason); });
}

gboolean LoadRecovery::on_after_termination(gpointer self) noexcept {
  at_c_boundary("load_recovery on_after_termination", [&] { static_cast<LoadRecovery*>(self)->after_termination(); });
  return G_SOURCE_REMOVE;
}

gboolean LoadRecovery::on_retry_due(gpointer data) noexcept {
  auto* self = static_cast<LoadRecovery*>(data);
  self->retry_source_ = 0;
  self->retry_now();
  return G_SOURCE_REMOVE;
}

void LoadRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) noexcept {
  // The desktop says the network is back: retry a waiting page at once.
  auto* self = static_cast<LoadRecovery*>(data);
  if (available && self->retry_source_) self->retry_now();
}

}  // namespace mv::webview
