/*
 * Answers questions about the open web views from the live window records and GTK widgets. The
 * list walks the window table, while position and size share one handler builder that differs only
 * in which half of the widget's allocation it returns. Nothing is cached, so each call reads the
 * current state.
 */
#include "commands/webview_commands.hpp"

#include <gtk/gtk.h>

#include "commands/handler.hpp"
#include "window/logic/pixels.hpp"
#include "webview/webview.hpp"

namespace mv::commands::webview_cmd {
namespace {

using bridge::CommandResult;
using bridge::Invocation;
using nlohmann::json;

// The allocation of the web view a call names with its `label` argument, or
// else the caller's, as position or size.
bridge::CommandHandler geometry(const CommandContext& context, bool position) {
  return sync_handler([live = context.live, position](const Invocation& call, const json& args) -> CommandResult {
    auto named = bridge::optional_arg<std::string>(args, call.command, "label");
    if (!named) return std::unexpected(named.error());
    // Without a `label` argument the call concerns the web view it came from.
    std::string label = named->value_or(call.webview_label);
    webview::WebviewRecord* webview = live->find_webview(label);
    if (!webview) return std::unexpected("webview not found: " + label);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(webview->view), &a);
    // GTK allocates in logical pixels; the widget's scale factor is needed to convert them to
    // physical ones.
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(webview->view));
    if (position)
      return json{{"x", window::physical_position(a.x, scale)}, {"y", window::physical_position(a.y, scale)}};
    return json{{"width", window::physical_size(a.width, scale)}, {"height", window::physical_size(a.height, scale)}};
  });
}

}  // namespace

bridge::CommandHandler get_all_webviews(const CommandContext& context, std::string_view) {
  return sync_handler([live = context.live](const Invocation&, const json&) -> CommandResult {
    json out = json::array();
    // Without a window table the answer is an empty list, not an error. Windows that have no web
    // view are skipped.
    if (auto registry = live->windows())
      for (window::WindowRecord* record : registry->records())
        if (record->webview && record->webview->view)
          out.push_back({{"label", record->webview->label}, {"windowLabel", record->label}});
    return out;
  });
}

bridge::CommandHandler webview_position(const CommandContext& context, std::string_view) {
  return geometry(context, true);
}

bridge::CommandHandler webview_size(const CommandContext& context, std::string_view) {
  return geometry(context, false);
}

}  // namespace mv::commands::webview_cmd
