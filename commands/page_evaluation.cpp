/*
 * Reaches into a web view by its label, either to run a script through the page bridge or to have
 * a callback run on each committed load. Both do nothing when the label or the application leads
 * nowhere.
 */
#include "commands/page_evaluation.hpp"

#include <webkit2/webkit2.h>

#include "webview/page_bridge.hpp"
#include "webview/webview.hpp"
#include "window/window_record.hpp"
#include "window/window_registry.hpp"

namespace mv::commands {
namespace {

// page_commits.cpp uses the same key text, so a view watched through either function counts as
// watched for both.
constexpr const char* kCommitWatchKey = "mv-commit-watch";

WebKitWebView* find_view(const AppHandle& app, const std::string& label) {
  auto registry = app->state<window::WindowRegistry>();
  if (!registry) return nullptr;
  for (window::WindowRecord* record : registry->records())
    if (record->webview && record->webview->label == label) return record->webview->view;
  return nullptr;
}

struct CommitWatch {
  std::function<void()> on_commit;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* data) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // An exception must not unwind into GLib's C code, so it ends here.
  try {
    static_cast<CommitWatch*>(data)->on_commit();
  } catch (...) {
  }
}

void free_watch(void* data, GClosure*) noexcept { delete static_cast<CommitWatch*>(data); }

}  // namespace

void evaluate_in_webview(const std::weak_ptr<App>& app, const std::string& webview, std::string script) {
  // The application is held only for this call; once it is gone, the script is dropped.
  auto handle = app.lock();
  if (auto bridge = handle ? handle->state<webview::PageBridge>() : nullptr)
    bridge->evaluate(webview, std::move(script));
}

void watch_page_commits(const AppHandle& app, const std::string& webview, std::function<void()> on_commit) {
  WebKitWebView* view = find_view(app, webview);
  if (!view || g_object_get_data(G_OBJECT(view), kCommitWatchKey)) return;
  g_object_set_data(G_OBJECT(view), kCommitWatchKey, GINT_TO_POINTER(1));
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new CommitWatch{std::move(on_commit)},
                        free_watch, GConnectFlags(0));
}

}  // namespace mv::commands
