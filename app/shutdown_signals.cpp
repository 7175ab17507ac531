#include "app/shutdown_signals.hpp"

#include <signal.h>

#include <array>

#include <glib-unix.h>

#include "window/closing.hpp"
#include "window/window_registry.hpp"

namespace mv {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// Lives until the process ends: the sources may fire at any time until the
// first signal removes them.
struct ShutdownSignals {
  std::weak_ptr<App> app;
  std::weak_ptr<window::WindowRegistry> windows;
  std::array<guint, kSignals.size()> sources{};
};

gboolean on_signal(gpointer data) noexcept {
  auto* self = static_cast<ShutdownSignals*>(data);
  auto app = self->app.lock();
  if (!app) return G_SOURCE_CONTINUE;
  if (app->relaunch_at_exit) return G_SOURCE_CONTINUE;
  // GLib restores the default action of a signal once its last source is
  // gone: from here on a second signal ends the process at once.
  for (guint& source : self->sources) {
    if (source) g_source_remove(source);
    source = 0;
  }
  auto windows = self->windows.lock();
  if (windows) window::close_every_window(*windows);
  // With no window left to close, nothing else asks the loop to end.
  if (!windows || windows->records().empty()) app->request_exit(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void install_shutdown_signals(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows) {
  auto* self = new ShutdownSignals{app, std::move(windows), {}};
  for (std::size_t i = 0; i < kSignals.size(); ++i) self->sources[i] = g_unix_signal_add(kSignals[i], on_signal, self);
}

}  // namespace mv
