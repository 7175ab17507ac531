#pragma once
// Access to the open windows for code outside the window subsystem (window
// commands, the event bridge), which receive it when they are built. Pure
// interface: no GTK here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "webview/webview_operation.hpp"
#include "window/logic/window_event.hpp"
#include "window/window_operation.hpp"

namespace mv::window {

using webview::WebviewOperation;
namespace webview_op = webview::webview_op;

// The tracked geometry and state of one window. Positions and sizes are
// logical pixels; multiply by `scale_factor` (see logic/pixels.hpp) for
// what pages are told.
struct WindowSnapshot {
  std::string label;
  std::uint32_t id = 0;
  std::int32_t x = 0, y = 0;              // window-manager origin
  std::int32_t outer_x = 0, outer_y = 0;  // root origin of the GDK window
  std::int32_t width = 0, height = 0;     // inner size
  bool maximized = false, minimized = false, kept_above = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, decorated = true, fullscreen = false, focused = false;
  std::int32_t scale_factor = 1;
  std::optional<Theme> theme;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;

  // Queues `op` for the window labelled `label`; operations are applied on
  // the main thread in the order they were queued. An operation for a
  // window that is gone by then is dropped. Any thread.
  virtual void queue(const std::string& label, WindowOperation op) = 0;
  // The tracked state of an open window. Any thread.
  virtual std::optional<WindowSnapshot> snapshot(const std::string& label) const = 0;
  virtual std::vector<std::string> labels() const = 0;
  // Queues `op` for the web view of the window labelled `label`, in the same
  // queue as the window operations. Any thread.
  virtual void queue_webview(const std::string& label, WebviewOperation op) = 0;
  // The URL the web view shows; none when the window or its view is gone.
  // Main thread.
  virtual std::optional<std::string> webview_url(const std::string& label) = 0;
  // The window's theme: the one stored for it, otherwise the desktop
  // portal's answer now, light when that fails. Main thread.
  virtual Theme theme(const std::string& label) = 0;
  // The application-wide theme: sets the dark-theme preference of GTK and
  // raises theme-changed for every window. Queued; any thread.
  virtual void set_theme(Theme theme) = 0;
  // Adds an in-process listener of the window's events (see
  // WindowEventListener). Returns false when no such window is open.
  virtual bool add_listener(const std::string& label, WindowEventListener listener) = 0;
};

}  // namespace mv::window
