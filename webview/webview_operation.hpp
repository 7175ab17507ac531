#pragma once
// The operations other code may ask of a window's web view. Pure data: no
// WebKitGTK here.

#include <optional>
#include <string>
#include <variant>

#include "core/config.hpp"

namespace mv::webview {

namespace webview_op {
struct LoadUrl {
  std::string url;
};
struct Reload {};
struct SetZoom {
  double level = 1.0;
};
struct SetBackgroundColor {
  std::optional<Rgba> color;
};
// Opens the print dialog over the view's window, unless one is open.
struct Print {};
// Clears every kind of browsing data of the view's context.
struct ClearBrowsingData {};
struct SetVisible {
  bool visible = true;
};
struct Focus {};
}  // namespace webview_op

using WebviewOperation =
    std::variant<webview_op::LoadUrl, webview_op::Reload, webview_op::SetZoom, webview_op::SetBackgroundColor,
                 webview_op::Print, webview_op::ClearBrowsingData, webview_op::SetVisible, webview_op::Focus>;

}  // namespace mv::webview
