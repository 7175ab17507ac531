#pragma once
// The GTK side of the run loop and the loop itself.

#include <functional>

#include "core/app_handle.hpp"

typedef struct _GtkApplication GtkApplication;

namespace mv {

// Creates and registers the GTK application; its "activate" posts the ready
// event. Fatal on failure.
GtkApplication* create_gtk_application(const AppHandle& app);

// Runs the loop until an exit request is accepted and returns the status.
// `on_ready` runs once, at the ready event.
int run_event_loop(const AppHandle& app, GtkApplication* gtk_app, const std::function<void()>& on_ready);

}  // namespace mv
