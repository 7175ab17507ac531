#pragma once
// Resizing an undecorated window by dragging the border of its web view.
// Main thread.

#include <gtk/gtk.h>

namespace mv::window {

// Starts a resize of `window` when a press or touch lands within the resize
// border of `view`, while the window is undecorated, resizable and not
// maximised. The view must be a descendant of the window.
void connect_border_resize(GtkWindow* window, GtkWidget* view);

}  // namespace mv::window
