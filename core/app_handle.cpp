/*
 * Validates the built-in configuration at start-up and carries events from other threads to the
 * run loop. build_context yields a Context only when the window URLs and the version parse. post
 * queues under queue_mutex_ and wakes the attached loop, take_events hands over the batch, and
 * close_queue ends the exchange for good.
 */
#include "core/app_handle.hpp"

#include <glib.h>

namespace mv {

std::expected<Context, std::string> build_context() {
  AppConfig config = builtin_app_config();
  for (const auto& w : config.windows) {
    // External URLs must be absolute; embedded asset paths start with "/".
    if (!w.url.empty() && w.url.front() == '/') continue;
    GError* error = nullptr;
    GUri* uri = g_uri_parse(w.url.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
      std::string msg = "invalid window url `" + w.url + "`: " + (error ? error->message : "");
      g_clear_error(&error);
      return std::unexpected(msg);
    }
    g_uri_unref(uri);
  }
  // Runs before config is moved into the Context, since the error text still reads it.
  auto identity = PackageIdentity::from_config(config);
  if (!identity) return std::unexpected("invalid version `" + config.version + "`: " + identity.error());
  return Context{std::move(config), AssetTable::builtin(), std::move(*identity)};
}

App::App(Context context, std::string invoke_key, LaunchEnvironment launch)
    : context_(std::move(context)), invoke_key_(std::move(invoke_key)), launch_(std::move(launch)) {}

bool App::post(RunEvent event) {
  GMainContext* wake = nullptr;
  {
    std::lock_guard lock(queue_mutex_);
    if (!queue_open_) return false;
    queue_.push_back(std::move(event));
    wake = loop_context_;
  }
  // Before attach_loop there is no context to wake; the event waits in the queue for take_events.
  if (wake) g_main_context_wakeup(wake);
  return true;
}

void App::add_listener(Listener listener) { listeners_.push_back(std::move(listener)); }
void App::on_exit(std::function<void()> fn) { exit_handlers_.push_back(std::move(fn)); }

void App::attach_loop(GMainContext* context) {
  std::lock_guard lock(queue_mutex_);
  loop_context_ = context;
}

// The lock is released on return, so handling an event may post another, which lands in the next
// batch.
std::vector<RunEvent> App::take_events() {
  std::lock_guard lock(queue_mutex_);
  std::vector<RunEvent> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

void App::close_queue() {
  std::lock_guard lock(queue_mutex_);
  queue_open_ = false;
  queue_.clear();
  loop_context_ = nullptr;
}

void App::run_exit_handlers() {
  // Moving the list out leaves the member empty, so a second call runs nothing.
  auto handlers = std::move(exit_handlers_);
  for (auto& h : handlers) h();
}

}  // namespace mv
