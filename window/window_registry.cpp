/*
 * Keeps the records of the open windows and carries requests from other threads to them. Window,
 * web view and theme requests share one queue, which an idle callback on the main loop empties in
 * batches, in order. Events go the other way, through `dispatch` to the listeners of a record. The
 * table and the queue have a mutex each, and neither is held while operations or listeners run.
 */
#include "window/window_registry.hpp"

#include "core/stderr_line.hpp"
#include "webview/webview.hpp"
#include "window/theme_query.hpp"
#include "window/window_signals.hpp"

namespace mv::window {

// The application's listener holds the registry weakly, so it does not keep it alive and does
// nothing once it is gone.
std::shared_ptr<WindowRegistry> WindowRegistry::create(const AppHandle& app, WindowServices services) {
  auto registry = std::make_shared<WindowRegistry>(app, std::move(services));
  // The desktop's colour scheme changed: every window raises theme-changed.
  app->add_listener([weak = std::weak_ptr<WindowRegistry>(registry)](const RunEvent& event) {
    auto* changed = std::get_if<run_event::ThemeChanged>(&event);
    auto self = weak.lock();
    if (changed && self) self->broadcast_theme(changed->theme);
    return false;
  });
  return registry;
}

// The registry must already be owned by a shared_ptr, or `weak_from_this` gives an empty pointer.
// The returned reference stays valid as the table grows, because the table holds pointers.
WindowRecord& WindowRegistry::insert(std::unique_ptr<WindowRecord> record) {
  std::lock_guard lock(table_mutex_);
  record->registry = weak_from_this();
  auto& slot = table_[record->id];
  slot = std::move(record);
  return *slot;
}

WindowRecord* WindowRegistry::find(std::uint32_t id) {
  std::lock_guard lock(table_mutex_);
  auto it = table_.find(id);
  return it == table_.end() ? nullptr : it->second.get();
}

WindowRecord* WindowRegistry::find(const std::string& label) {
  std::lock_guard lock(table_mutex_);
  for (auto& [id, record] : table_)
    if (record->label == label) return record.get();
  return nullptr;
}

bool WindowRegistry::remove(std::uint32_t id) {
  // Declared before the lock so that it is destroyed after the unlock: the record's destructor
  // then runs without the table mutex. The result tells whether no window is left.
  std::unique_ptr<WindowRecord> gone;
  std::lock_guard lock(table_mutex_);
  if (auto it = table_.find(id); it != table_.end()) {
    gone = std::move(it->second);
    table_.erase(it);
  }
  return table_.empty();
}

std::vector<WindowRecord*> WindowRegistry::records() {
  std::lock_guard lock(table_mutex_);
  std::vector<WindowRecord*> out;
  for (auto& [id, record] : table_) out.push_back(record.get());
  return out;
}

bool WindowRegistry::dispatch(WindowRecord& record, const WindowEvent& event) {
  std::vector<WindowEventListener> listeners;
  {
    std::lock_guard lock(record.listeners_mutex);
    // Listeners run from a copy with no lock held, so they may add listeners themselves; one added
    // now first hears the next event.
    listeners = record.listeners;
  }
  bool prevented = false;
  // The listener is called first in the expression, so a listener that prevents does not keep the
  // later ones from hearing the event.
  for (const auto& listener : listeners) prevented = listener(event) || prevented;
  return std::holds_alternative<window_event::CloseRequested>(event) && prevented;
}

void WindowRegistry::broadcast_theme(Theme theme) {
  for (WindowRecord* record : records()) {
    // The snapshot changes before the event is raised, so a listener that reads it sees the new
    // theme.
    record->update_state([&](WindowSnapshot& s) { s.theme = theme; });
    dispatch(*record, window_event::ThemeChanged{theme});
  }
}

void WindowRegistry::queue(const std::string& label, WindowOperation op) { enqueue(label, std::move(op)); }
void WindowRegistry::queue_webview(const std::string& label, WebviewOperation op) { enqueue(label, std::move(op)); }
// The empty label is never looked up, as the drain handles theme requests before it searches for a
// window.
void WindowRegistry::set_theme(Theme theme) { enqueue({}, AppThemeRequest{theme}); }

std::optional<std::string> WindowRegistry::webview_url(const std::string& label) {
  WindowRecord* record = find(label);
  if (!record || !record->webview || !record->webview->view) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(record->webview->view);
  return uri ? std::optional<std::string>(uri) : std::nullopt;
}

Theme WindowRegistry::theme(const std::string& label) {
  if (auto snapshot = this->snapshot(label); snapshot && snapshot->theme) return *snapshot->theme;
  return query_portal_theme().value_or(Theme::Light);
}

void WindowRegistry::enqueue(std::string label, Queued item) {
  std::lock_guard lock(queue_mutex_);
  queue_.emplace_back(std::move(label), std::move(item));
  // One idle source serves everything queued until it runs: three calls in a row add three items
  // but only one source.
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  // An idle source on the default main context, also when called on the
  // main thread, so that operations never run inside a signal handler.
  g_idle_add_full(G_PRIORITY_DEFAULT, &WindowRegistry::drain_queue, this, nullptr);
}

int WindowRegistry::drain_queue(void* self) noexcept {
  // An exception must not travel through GLib's C code, so it is reported here.
  try {
    static_cast<WindowRegistry*>(self)->apply_queued();
  } catch (...) {
    report_callback_failure("window_registry WindowRegistry::drain_queue");
  }
  return G_SOURCE_REMOVE;
}

void WindowRegistry::apply_queued() {
  std::deque<std::pair<std::string, Queued>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    // The swap empties the queue and the flag is cleared under the same lock. An operation queued
    // while the batch is applied therefore schedules a new source and waits for that run.
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  for (auto& [label, item] : batch) {
    if (auto* request = std::get_if<AppThemeRequest>(&item)) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   gboolean(request->theme == Theme::Dark), nullptr);
      broadcast_theme(request->theme);
      continue;
    }
    // Looked up again for each item, since an earlier one in the batch may have destroyed the
    // window.
    WindowRecord* record = find(label);
    if (!record) continue;
    if (auto* op = std::get_if<WebviewOperation>(&item)) {
      if (record->webview) webview::apply_webview_operation(*record->webview, *op);
    } else if (std::holds_alternative<window_op::Close>(std::get<WindowOperation>(item))) {
      request_close(*this, *record);
    } else {
      apply_operation(*record, std::get<WindowOperation>(item));
    }
  }
}

std::optional<WindowSnapshot> WindowRegistry::snapshot(const std::string& label) const {
  std::lock_guard lock(table_mutex_);
  for (auto& [id, record] : table_)
    if (record->label == label) return record->snapshot();
  return std::nullopt;
}

std::vector<std::string> WindowRegistry::labels() const {
  std::lock_guard lock(table_mutex_);
  std::vector<std::string> out;
  for (auto& [id, record] : table_) out.push_back(record->label);
  return out;
}

bool WindowRegistry::add_listener(const std::string& label, WindowEventListener listener) {
  std::lock_guard lock(table_mutex_);
  for (auto& [id, record] : table_) {
    if (record->label != label) continue;
    // The table mutex is taken before the record's own; code that needs both must keep this order.
    std::lock_guard inner(record->listeners_mutex);
    record->listeners.push_back(std::move(listener));
    return true;
  }
  return false;
}

}  // namespace mv::window
