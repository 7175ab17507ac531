#include "webview/script_evaluation.hpp"

#include "core/stderr_line.hpp"

#include <memory>
#include <optional>
#include <vector>

#include <webkit2/webkit2.h>

namespace mv::webview {
namespace {

constexpr const char* kStateKey = "mv-script-evaluation";

struct EvaluationState {
  // Present until the first committed load.
  std::optional<std::vector<std::string>> pending{std::in_place};
  PageLoadHook page_load;
};

EvaluationState* state_of(WebKitWebView* view) {
  return static_cast<EvaluationState*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

void on_script_finished(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<ScriptResultCallback> callback(static_cast<ScriptResultCallback*>(data));
  std::string json;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitJavascriptResult* js = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (js) {
    JSCValue* value = webkit_javascript_result_get_js_value(js);
    if (gchar* text = value ? jsc_value_to_json(value, 0) : nullptr) {
      json = text;
      g_free(text);
    }
    webkit_javascript_result_unref(js);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  try {
    if (*callback) (*callback)(std::move(json));
  } catch (...) {
    report_callback_failure("script_evaluation on_script_finished");
  }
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

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  auto* state = static_cast<EvaluationState*>(data);
  try {
    if (event == WEBKIT_LOAD_COMMITTED && state->pending) {
      auto scripts = std::move(*state->pending);
      state->pending.reset();
      for (const auto& script : scripts) run_now(view, script, {});
    }
    if (state->page_load && (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)) {
      const char* uri = webkit_web_view_get_uri(view);
      state->page_load(event == WEBKIT_LOAD_COMMITTED, uri ? uri : "");
    }
  } catch (...) {
    report_callback_failure("script_evaluation on_load_changed");
  }
}

}  // namespace

void attach_script_evaluation(WebKitWebView* view, PageLoadHook page_load) {
  auto* state = new EvaluationState{};
  state->page_load = std::move(page_load);
  g_object_set_data_full(G_OBJECT(view), kStateKey, state, [](gpointer p) { delete static_cast<EvaluationState*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
}

void evaluate_script(WebKitWebView* view, std::string script, ScriptResultCallback callback) {
  EvaluationState* state = state_of(view);
  if (state && state->pending) {
    state->pending->push_back(std::move(script));
    return;
  }
  run_now(view, script, std::move(callback));
}

}  // namespace mv::webview
