#pragma once
// Applies the renderer chosen for this machine (logic/renderer_choice):
// its environment at start, its web view settings when a view is made.

#include <gtk/gtk.h>

#include "webview/logic/renderer_choice.hpp"

namespace mv::webview {

// The machine's graphics facts: the render nodes under /dev/dri with their
// kernel drivers, and Mesa's variables. A directory listing and a link read
// per node: no GL is loaded.
GraphicsFacts read_graphics_facts();

// Chooses the renderer and sets its environment. Call it at start, before
// any other thread exists and before the engine starts a process.
void choose_renderer_at_start();

// The choice made at start; the engine's defaults when none was made.
const RendererChoice& chosen_renderer();

// Applies the choice to a web view as it is made: on an X11 display, when
// the choice paints on arrival, every invalidation of the view's window
// paints its toplevel at the next turn of the main loop instead of at the
// frame clock's next tick.
void apply_renderer_to_view(GtkWidget* view);

}  // namespace mv::webview
