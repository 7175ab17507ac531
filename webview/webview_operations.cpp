// Applies queued web view operations, on the main thread.
#include "webview/print_guard.hpp"
#include "webview/webview.hpp"

namespace mv::webview {
namespace {

// Every website data type (WEBKIT_WEBSITE_DATA_ALL).
constexpr unsigned kAllWebsiteData = 0x3fff;

// Visitor with one overload for each operation in the variant, so a new operation without one here
// does not compile. `view` has already been checked for null by the caller.
struct ApplyToView {
  WebviewRecord& record;
  WebKitWebView* view;

  void operator()(const webview_op::LoadUrl& op) const { webkit_web_view_load_uri(view, op.url.c_str()); }
  void operator()(const webview_op::Reload&) const { webkit_web_view_reload(view); }
  void operator()(const webview_op::SetZoom& op) const { webkit_web_view_set_zoom_level(view, op.level); }
  void operator()(const webview_op::SetBackgroundColor& op) const {
    // No colour means opaque white: each channel is 255 / 255.0 = 1.0.
    Rgba c = op.color.value_or(Rgba{255, 255, 255, 255});
    GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }
  void operator()(const webview_op::Print&) const { record.printing.open_dialog(view); }
  void operator()(const webview_op::ClearBrowsingData&) const {
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
    // A time span of 0 clears data of any age. The call is asynchronous and has no callback, so it
    // returns before the data is gone and the outcome is not reported.
    webkit_website_data_manager_clear(manager, static_cast<WebKitWebsiteDataTypes>(kAllWebsiteData), 0, nullptr,
                                      nullptr, nullptr);
  }
  void operator()(const webview_op::SetVisible& op) const {
    if (op.visible)
      gtk_widget_show(GTK_WIDGET(view));
    else
      gtk_widget_hide(GTK_WIDGET(view));
  }
  void operator()(const webview_op::Focus&) const { gtk_widget_grab_focus(GTK_WIDGET(view)); }
};

}  // namespace

void apply_webview_operation(WebviewRecord& record, const WebviewOperation& op) {
  // An operation can arrive after the page has closed itself; it is then dropped silently.
  if (!record.view) return;
  std::visit(ApplyToView{record, record.view}, op);
}

}  // namespace mv::webview
