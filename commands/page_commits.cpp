/*
 * Runs a callback on each committed load of a WebKit view, using a mark on the view to connect
 * only once.
 */
#include "commands/page_commits.hpp"

#include "core/stderr_line.hpp"

#include <webkit2/webkit2.h>

namespace mv::commands {
namespace {

constexpr const char* kCommitWatchKey = "mv-commit-watch";

struct CommitWatch {
  std::function<void()> on_commit;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* data) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  try {
    static_cast<CommitWatch*>(data)->on_commit();
  } catch (...) {
    report_callback_failure("page_commits on_load_changed");
  }
}

// GLib calls this when it drops the closure, so the watch lives exactly as long as its connection.
void free_watch(void* data, GClosure*) noexcept { delete static_cast<CommitWatch*>(data); }

}  // namespace

void watch_page_commits(WebKitWebView* view, std::function<void()> on_commit) {
  if (!view || g_object_get_data(G_OBJECT(view), kCommitWatchKey)) return;
  // The mark stays set, so a later call returns early and its callback is dropped.
  g_object_set_data(G_OBJECT(view), kCommitWatchKey, GINT_TO_POINTER(1));
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new CommitWatch{std::move(on_commit)},
                        free_watch, GConnectFlags(0));
}

}  // namespace mv::commands
