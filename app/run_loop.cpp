/*
 * Builds the GTK application and pumps its main loop until an exit request settles the process
 * status. Activation only posts a ready event; the loop takes queued events in batches, lets the
 * listeners see them, acts on them, and blocks in GTK between batches.
 */
#include "app/run_loop.hpp"

#include <gtk/gtk.h>

#include "app/fatal.hpp"

namespace mv {
namespace {

void on_startup(GApplication*, gpointer) noexcept {}

void on_activate(GApplication*, gpointer data) noexcept { static_cast<App*>(data)->post(run_event::Ready{}); }

}  // namespace

GtkApplication* create_gtk_application(const AppHandle& app) {
  // No application identifier: no single-instance coordination.
  GtkApplication* gtk_app = gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(gtk_app, "startup", G_CALLBACK(on_startup), nullptr);
  // The raw pointer adds no reference, so the App must outlive this handler.
  g_signal_connect(gtk_app, "activate", G_CALLBACK(on_activate), app.get());
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app), nullptr, &error)) {
    std::string msg = error ? error->message : "registration failed";
    g_clear_error(&error);
    fatal("error while running kestrel application: " + msg);
  }
  return gtk_app;
}

int run_event_loop(const AppHandle& app, GtkApplication* gtk_app, const std::function<void()>& on_ready) {
  bool ready_done = false;
  std::optional<int> status;
  while (!status) {
    for (auto& event : app->take_events()) {
      if (std::holds_alternative<run_event::Ready>(event)) {
        if (ready_done) continue;
        ready_done = true;
        on_ready();
      }
      bool vetoed = false;
      // The listener is called before `vetoed` is read, so an early veto does not hide the event
      // from later listeners.
      for (const auto& listener : app->listeners()) vetoed = listener(event) || vetoed;
      if (auto* exit = std::get_if<run_event::ExitRequested>(&event)) {
        // A request with a code overrides a veto: code 3 ends the loop with 3 regardless. Without
        // a code, a veto keeps the loop running.
        if (exit->code) {
          status = *exit->code;
        } else if (!vetoed) {
          status = 0;
        }
        if (status) break;
      }
      if (auto* cb = std::get_if<run_event::Callback>(&event)) cb->fn();
    }
    if (status) break;
    gtk_main_iteration_do(TRUE);
  }
  (void)gtk_app;
  return *status;
}

}  // namespace mv
