#pragma once
// Script evaluation in a web view. Until the view commits its first load,
// scripts wait in a pending list; afterwards they run at once. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace mv::webview {

// Receives the script's result as JSON text, or an empty text when the
// script failed or its value has no JSON form.
using ScriptResultCallback = std::function<void(std::string json)>;

// Called with (true, URL) when a load commits and (false, URL) when it
// finishes.
using PageLoadHook = std::function<void(bool started, const std::string& url)>;

// The pending list of one web view and what its page loads are told to.
class ScriptEvaluation {
 public:
  // `page_load` hears the view's commits and finished loads, `gone` that the
  // view went (its last page is left then).
  void set_page_hooks(PageLoadHook page_load, std::function<void()> gone) {
    page_load_ = std::move(page_load);
    gone_ = std::move(gone);
  }
  // Runs the pending list on the first commit and calls the page-load hook.
  void on_load(WebKitWebView* view, WebKitLoadEvent event);
  void evaluate(WebKitWebView* view, std::string script, ScriptResultCallback callback);
  void view_gone() {
    if (gone_) std::exchange(gone_, nullptr)();
  }

 private:
  // Present until the first committed load.
  std::optional<std::vector<std::string>> pending_{std::in_place};
  PageLoadHook page_load_;
  std::function<void()> gone_;
};

// Runs `script` in `view`, or appends it to the view's pending list while
// no load has committed (a callback given then is dropped unused). A view
// without a record runs it at once.
void evaluate_script(WebKitWebView* view, std::string script, ScriptResultCallback callback = {});

}  // namespace mv::webview
