#pragma once
// F11 toggles a window between fullscreen and the state it had before. Only
// F11 without Control, Shift, Alt or Super is taken; every other key goes on
// to the page. Main thread.

#include <gtk/gtk.h>

namespace mv::window {

void install_fullscreen_key(GtkWindow* window);

}  // namespace mv::window
