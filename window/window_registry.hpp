#pragma once
// The table of open windows, keyed by GTK window id, and the queue of window
// operations. One per application, registered with `App::manage` both as
// itself and as the `WindowControl` other subsystems use.

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "window/window_record.hpp"

namespace mv::window {

class WindowRegistry final : public WindowControl, public std::enable_shared_from_this<WindowRegistry> {
 public:
  // The application's registry, created and registered on first use. Main
  // thread.
  static std::shared_ptr<WindowRegistry> of(const AppHandle& app);

  explicit WindowRegistry(std::weak_ptr<App> app) : app_(std::move(app)) {}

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
void apply_webview_operation(WindowRecord& record, const WebviewOperation& op);

}  // namespace mv::window
