#pragma once
// The table of open windows, keyed by GTK window id, and the queue of window
// operations. One per application, created at start-up and handed to those
// who use it, as itself or as the `WindowControl` interface.

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "webview/page_event_sink.hpp"
#include "webview/webview_attachments.hpp"
#include "webview/window_hooks.hpp"
#include "window/window_record.hpp"

namespace mv::window {

// What the windows' web views are built with: the page bridge's hooks and the
// sink of page events. Either may be missing (nothing attached, events
// dropped).
struct WindowServices {
  std::shared_ptr<const webview::WebviewAttachments> attachments;
  std::shared_ptr<const webview::PageEventSink> events;
  // What the web views ask of their windows (presenting, asking the player).
  std::shared_ptr<const webview::WindowHooks> hooks = {};
};

class WindowRegistry final : public WindowControl, public std::enable_shared_from_this<WindowRegistry> {
 public:
  // The application's registry; it follows the desktop's theme changes.
  // Main thread.
  static std::shared_ptr<WindowRegistry> create(const AppHandle& app, WindowServices services);

  WindowRegistry(std::weak_ptr<App> app, WindowServices services)
      : app_(std::move(app)), services_(std::move(services)) {}

  const WindowServices& services() const { return services_; }

  // Main thread.
  WindowRecord& insert(std::unique_ptr<WindowRecord> record);
  WindowRecord* find(std::uint32_t id);
  WindowRecord* find(const std::string& label);
  // Removes the record; returns true when no window is left.
  bool remove(std::uint32_t id);
  std::vector<WindowRecord*> records();

  // Passes a window event to each listener of the window in turn; returns
  // true when one of them prevents a close. Main thread.
  bool dispatch(WindowRecord& record, const WindowEvent& event);

  // WindowControl.
  void queue(const std::string& label, WindowOperation op) override;
  std::optional<WindowSnapshot> snapshot(const std::string& label) const override;
  std::vector<std::string> labels() const override;
  bool add_listener(const std::string& label, WindowEventListener listener) override;
  void queue_webview(const std::string& label, WebviewOperation op) override;
  std::optional<std::string> webview_url(const std::string& label) override;
  Theme theme(const std::string& label) override;
  void set_theme(Theme theme) override;

  // Raises theme-changed for every window, storing the theme. Main thread.
  void broadcast_theme(Theme theme);

 private:
  static int drain_queue(void* self) noexcept;
  void apply_queued();

  std::weak_ptr<App> app_;
  WindowServices services_;
  mutable std::mutex table_mutex_;
  std::map<std::uint32_t, std::unique_ptr<WindowRecord>> table_;

  std::mutex queue_mutex_;
  // An application-wide request, a window operation or a web view operation.
  struct AppThemeRequest {
    Theme theme;
  };
  using Queued = std::variant<WindowOperation, WebviewOperation, AppThemeRequest>;
  void enqueue(std::string label, Queued item);
  std::deque<std::pair<std::string, Queued>> queue_;
  bool drain_scheduled_ = false;
};

// Applies one operation to a window, or to its web view. Main thread.
void apply_operation(WindowRecord& record, const WindowOperation& op);

}  // namespace mv::window
