/*
 * Runs scripts through WebKit's asynchronous JavaScript call, holding them back until the view's
 * first commit. While pending_ holds a list, evaluate appends to it; on_load runs that list in
 * order at the first commit, and from then on evaluate goes straight to run_now. A callback
 * travels as a heap copy in the C user data and comes back in on_script_finished.
 */
#include "webview/script_evaluation.hpp"

#include <memory>

#include "core/stderr_line.hpp"
#include "webview/webview.hpp"

namespace mv::webview {
namespace {

void on_script_finished(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  // Takes back the copy that run_now allocated, so that it is freed on every path, also when the
  // script failed and js is null.
  std::unique_ptr<ScriptResultCallback> callback(static_cast<ScriptResultCallback*>(data));
  std::string json;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitJavascriptResult* js = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (js) {
    JSCValue* value = webkit_javascript_result_get_js_value(js);
    // A value such as undefined has no JSON text and gives null here, which leaves json empty.
    if (gchar* text = value ? jsc_value_to_json(value, 0) : nullptr) {
      json = text;
      g_free(text);
    }
    webkit_javascript_result_unref(js);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  at_c_boundary("script_evaluation on_script_finished", [&] {
    if (*callback) (*callback)(std::move(json));
  });
}

void run_now(WebKitWebView* view, const std::string& script, ScriptResultCallback callback) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (callback)
    webkit_web_view_run_javascript(view, script.c_str(), nullptr, on_script_finished,
                                   new ScriptResultCallback(std::move(callback)));
  else
    webkit_web_view_run_javascript(view, script.c_str(), nullptr, nullptr, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void ScriptEvaluation::on_load(WebKitWebView* view, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED && pending_) {
    auto scripts = std::move(*pending_);
    // Reset, not just emptied: the missing list is what makes evaluate run scripts directly and
    // later commits skip this block.
    pending_.reset();
    // The waiting scripts are started before the page-load hook hears of the commit.
    for (const auto& script : scripts) run_now(view, script, {});
  }
  if (page_load_ && (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)) {
    const char* uri = webkit_web_view_get_uri(view);
    page_load_(event == WEBKIT_LOAD_COMMITTED, uri ? uri : "");
  }
}

void ScriptEvaluation::evaluate(WebKitWebView* view, std::string script, ScriptResultCallback callback) {
  if (pending_) {
    pending_->push_back(std::move(script));
    return;
  }
  run_now(view, script, std::move(callback));
}

void evaluate_script(WebKitWebView* view, std::string script, ScriptResultCallback callback) {
  if (WebviewRecord* record = record_of(view))
    return record->scripts.evaluate(view, std::move(script), std::move(callback));
  run_now(view, script, std::move(callback));
}

}  // namespace mv::webview
