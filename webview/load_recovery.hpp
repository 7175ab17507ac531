#pragma once
// Keeps a web view from being left dead: a game page that cannot be reached
// is replaced by the client's offline page, which retries on its own; a web
// content process that ends is replaced by a reload, or by the stopped page
// when it ends again within a minute. Main thread.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "webview/gobject_ptr.hpp"
#include "webview/logic/retry_plan.hpp"
#include "webview/logic/retry_schedule.hpp"
#include "webview/logic/termination_guard.hpp"
#include "webview/signal_connection.hpp"

namespace mv::webview {

struct LoadRecoverySettings {
  // The game's web origin; only its failed loads get the offline page.
  std::string site;
  // The game's name, shown on the pages.
  std::string product_name;
  // The view's first page, reloaded when no other address is known.
  std::string home;
  // The wait before each automatic retry.
  std::function<std::chrono::seconds(unsigned attempt)> delay = retry_delay;
};

struct RecoveryPage;

class LoadRecovery {
 public:
  // Watches the view's failures and its web process, and the desktop's
  // network reports; the view's loads arrive through `on_load_event`.
  LoadRecovery(WebKitWebView* view, LoadRecoverySettings settings);
  ~LoadRecovery() { shutdown(); }
  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;

  void on_load_event(WebKitLoadEvent event);
  // The view goes: no retry or reload may follow.
  void shutdown();

 private:
  bool handle_failure(const char* uri, const GError* error);
  void schedule_retry(std::chrono::seconds wait);
  void cancel_retry();
  void retry_now();
  void show_page(const RecoveryPage& page, const std::string& base);
  void handle_termination(WebKitWebProcessTerminationReason reason);
  void after_termination();

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer self) noexcept;
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) noexcept;
  static gboolean on_after_termination(gpointer self) noexcept;
  static gboolean on_retry_due(gpointer self) noexcept;
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) noexcept;

  WebKitWebView* view_;
  LoadRecoverySettings settings_;

  RetryPlan plan_;
  guint retry_source_ = 0;
  bool own_page_pending_ = false;

  TerminationGuard guard_;
  TerminationAction pending_action_ = TerminationAction::Reload;
  TerminationCause pending_cause_ = TerminationCause::Crashed;
  std::string pending_uri_;
  guint idle_source_ = 0;

  GObjectPtr<GNetworkMonitor> monitor_;
  std::vector<SignalConnection> connections_;
};

}  // namespace mv::webview
