#pragma once
// Script evaluation in a web view. Until the view commits its first load,
// scripts wait in a pending list; afterwards they run at once. Main thread.

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace mv::webview {

// Receives the script's result as JSON text, or an empty text when the
// script failed or its value has no JSON form.
using ScriptResultCallback = std::function<void(std::string json)>;

// Called with (true, URL) when a load commits and (false, URL) when it
// finishes.
using PageLoadHook = std::function<void(bool started, const std::string& url)>;

// Gives `view` its pending list and connects the "load-changed" handler that
// runs the list on the first commit and calls `page_load`.
void attach_script_evaluation(WebKitWebView* view, PageLoadHook page_load);

// Runs `script` in `view`, or appends it to the pending list while no load
// has committed (a callback given then is dropped unused).
void evaluate_script(WebKitWebView* view, std::string script, ScriptResultCallback callback = {});

}  // namespace mv::webview
