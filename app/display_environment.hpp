#pragma once

namespace mv {

// Makes the display GTK opened the one every process started later uses: the
// web processes, and the dialogs of an update. GTK's --display option opens
// a display that the environment does not name; a web process would then
// look for another display, or none. Call right after GTK's initialisation,
// before any web view exists.
void export_display_environment();

}  // namespace mv
