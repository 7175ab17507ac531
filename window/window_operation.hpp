#pragma once
// The operations other code may ask of an open window. Values are logical
// pixels unless said otherwise. Pure data: no GTK here.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/config.hpp"

namespace mv::window {

namespace window_op {
struct Move {
  double x = 0, y = 0;
};
struct Resize {
  double width = 0, height = 0;
};
struct SetSizeConstraints {
  std::optional<double> min_width, min_height, max_width, max_height;
};
struct SetVisible {
  bool visible = true;
};
struct Focus {};
struct SetResizable {
  bool resizable = true;
};
struct SetClosable {
  bool closable = true;
};
struct SetMinimized {
  bool minimized = true;
};
struct SetMaximized {
  bool maximized = true;
};
struct StartDrag {};
struct SetFullscreen {
  bool fullscreen = true;
  // Index of the monitor on the default screen; none means the current one.
  std::optional<int> monitor;
};
struct SetDecorations {
  bool decorations = true;
};
struct SetKeepBelow {
  bool below = true;
};
struct SetKeepAbove {
  bool above = true;
};
// Straight-alpha RGBA rows, top to bottom, 4 bytes per pixel.
struct SetIcon {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
};
struct RequestAttention {
  bool urgent = true;
};
struct SetSkipTaskbar {
  bool skip = true;
};
// A named GDK cursor ("default", "pointer", "text", ...).
struct SetCursorIcon {
  std::string name;
};
struct SetCursorPosition {
  double x = 0, y = 0;
};
struct SetIgnoreCursorEvents {
  bool ignore = true;
};
struct SetVisibleOnAllWorkspaces {
  bool visible = true;
};
struct SetBackgroundColor {
  std::optional<Rgba> color;
};
struct SetTitle {
  std::string title;
};
// A close request, as from the window manager: listeners may prevent it.
struct Close {};
// Destroys the window without asking the listeners.
struct Destroy {};
}  // namespace window_op

using WindowOperation =
    std::variant<window_op::Move, window_op::Resize, window_op::SetSizeConstraints, window_op::SetVisible,
                 window_op::Focus, window_op::SetResizable, window_op::SetClosable, window_op::SetMinimized,
                 window_op::SetMaximized, window_op::StartDrag, window_op::SetFullscreen, window_op::SetDecorations,
                 window_op::SetKeepBelow, window_op::SetKeepAbove, window_op::SetIcon, window_op::RequestAttention,
                 window_op::SetSkipTaskbar, window_op::SetCursorIcon, window_op::SetCursorPosition,
                 window_op::SetIgnoreCursorEvents, window_op::SetVisibleOnAllWorkspaces, window_op::SetBackgroundColor,
                 window_op::SetTitle, window_op::Close, window_op::Destroy>;

}  // namespace mv::window
