#pragma once
// The small window shown at start while a release kept from the last run
// installs, before the game's window opens. Main thread.

#include <string>

#include <gtk/gtk.h>

namespace mv::window {

// Opens the window, titled "Updating <product>", saying `text` beside a
// spinner. The player cannot close it; whoever opened it destroys it
// (gtk_widget_destroy) when the installation has ended.
GtkWidget* open_updating_window(const std::string& product, const std::string& text);

}  // namespace mv::window
