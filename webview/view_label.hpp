#pragma once
// The label of the window a web view belongs to, kept on the view itself so
// that the engine's callbacks (scheme requests, script messages) can say
// which window asks. Main thread.

#include <string>

#include <webkit2/webkit2.h>

namespace mv::webview {

inline constexpr const char* kViewLabelKey = "webview_id";

inline void set_view_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), kViewLabelKey, g_strdup(label.c_str()), g_free);
}

// The view's label; empty for a view without one (or none at all).
inline std::string view_label(WebKitWebView* view) {
  const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kViewLabelKey)) : nullptr;
  return label ? label : "";
}

}  // namespace mv::webview
