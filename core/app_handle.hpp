#pragma once
// The application handle: the state built at start-up, shared by reference
// counting with every subsystem and thread, and the run loop's event queue.

#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/asset_table.hpp"
#include "core/config.hpp"
#include "core/launch_environment.hpp"
#include "core/package_identity.hpp"
#include "core/updater_settings.hpp"

typedef struct _GMainContext GMainContext;

namespace mv {

// The record built on the context thread.
struct Context {
  AppConfig config;
  AssetTable assets;
  PackageIdentity identity;
};

// Builds the context record from the built-in values; the error names the
// value that did not parse.
std::expected<Context, std::string> build_context();

namespace run_event {
struct Ready {};
// An exit request; without a code it is the "last window closed" request.
struct ExitRequested {
  std::optional<int> code;
};
struct ThemeChanged {
  Theme theme;
};
// Work posted from another thread to run on the main thread.
struct Callback {
  std::function<void()> fn;
};
}  // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::ExitRequested, run_event::ThemeChanged, run_event::Callback>;

class App {
 public:
  App(Context context, std::string invoke_key, LaunchEnvironment launch);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppConfig& config() const { return context_.config; }
  const AssetTable& assets() const { return context_.assets; }
  const PackageIdentity& identity() const { return context_.identity; }
  const std::string& invoke_key() const { return invoke_key_; }
  const LaunchEnvironment& launch() const { return launch_; }

  // Updater settings, parsed at plugin initialisation.
  void set_updater_settings(UpdaterSettings s) { updater_settings_ = std::move(s); }
  const std::optional<UpdaterSettings>& updater_settings() const { return updater_settings_; }

  // Application-wide state that subsystems register at start-up and look up
  // later, one instance per type.
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(state_mutex_);
    state_[std::type_index(typeid(T))] = std::move(state);
  }
  template <typename T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // Run-loop event queue; safe from any thread. Returns false once the loop
  // has ended and no longer takes events.
  bool post(RunEvent event);
  bool request_exit(std::optional<int> code) { return post(run_event::ExitRequested{code}); }
  // Runs `fn` on the main thread from the run loop.
  bool run_on_main(std::function<void()> fn) { return post(run_event::Callback{std::move(fn)}); }

  // Listeners for run-loop events, called on the main thread in order of
  // registration. For the exit request without a code, a listener returning
  // true vetoes it.
  using Listener = std::function<bool(const RunEvent&)>;
  void add_listener(Listener listener);
  // Called once after the loop has stopped, before clean-up.
  void on_exit(std::function<void()> fn);

  std::atomic<bool> relaunch_at_exit{false};

  // Used by the run loop only.
  void attach_loop(GMainContext* context);
  std::vector<RunEvent> take_events();
  void close_queue();
  const std::vector<Listener>& listeners() const { return listeners_; }
  void run_exit_handlers();

 private:
  Context context_;
  std::string invoke_key_;
  LaunchEnvironment launch_;
  std::optional<UpdaterSettings> updater_settings_;

  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::any> state_;

  std::mutex queue_mutex_;
  std::deque<RunEvent> queue_;
  bool queue_open_ = true;
  GMainContext* loop_context_ = nullptr;

  std::vector<Listener> listeners_;
  std::vector<std::function<void()>> exit_handlers_;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace mv
