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

 private:
  static int drain_queue(void* self) noexcept;
  void apply_queued();

  std::weak_ptr<App> app_;
  mutable std::mutex table_mutex_;
  std::map<std::uint32_t, std::unique_ptr<WindowRecord>> table_;

  std::mutex queue_mutex_;
  std::deque<std::pair<std::string, WindowOperation>> queue_;
  bool drain_scheduled_ = false;
};

// Applies one operation to a window. Main thread.
void apply_operation(WindowRecord& record, const WindowOperation& op);

}  // namespace mv::window
