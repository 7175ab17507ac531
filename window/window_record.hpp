#pragma once
// One open window: its GTK objects, tracked state and event listeners.
// Created, used and destroyed on the main thread; `state` and `listeners`
// are also read from other threads under their mutexes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "core/app_handle.hpp"
#include "window/window_control.hpp"

namespace mv::webview {
struct WebviewRecord;
}

namespace mv::window {

class WindowRegistry;

struct WindowRecord {
  WindowRecord();
  ~WindowRecord();
  WindowRecord(const WindowRecord&) = delete;
  WindowRecord& operator=(const WindowRecord&) = delete;

  std::weak_ptr<App> app;
  // The registry that holds this record; set when it is inserted.
  std::weak_ptr<WindowRegistry> registry;
  std::string label;
  std::uint32_t id = 0;
  GtkWindow* window = nullptr;  // owned by GTK as a toplevel
  GtkWidget* content_box = nullptr;
  GtkWidget* header_bar = nullptr;  // Wayland only; cleared by a weak pointer
  WindowConfig config;

  mutable std::mutex state_mutex;
  WindowSnapshot state;

  std::mutex listeners_mutex;
  std::vector<WindowEventListener> listeners;

  std::optional<Rgba> background;
  GtkCssProvider* background_provider = nullptr;
  GtkIMContext* im_context = nullptr;
  gulong focus_on_draw_handler = 0;
  bool events_wired = false;

  std::unique_ptr<webview::WebviewRecord> webview;

  template <typename Fn>
  void update_state(Fn&& fn) {
    std::lock_guard lock(state_mutex);
    fn(state);
  }
  WindowSnapshot snapshot() const {
    std::lock_guard lock(state_mutex);
    return state;
  }
};

}  // namespace mv::window
