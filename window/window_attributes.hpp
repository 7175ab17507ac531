#pragma once
// GTK calls shared by window construction and the window operations.

#include <cstdint>
#include <optional>
#include <span>

#include <gtk/gtk.h>

#include "window/logic/size_hints.hpp"
#include "window/window_record.hpp"

namespace mv::window {

// gtk_window_set_geometry_hints with the hints computed from `limits`.
void apply_size_hints(GtkWindow* window, const SizeLimits& limits);

// Maximizes from an idle source: make resizable, maximize, then restore
// `resizable`, one step per run, so that non-resizable windows maximize too.
void schedule_maximize(GtkWindow* window, bool resizable, int priority);

// Sets the window icon from straight-alpha RGBA rows. False when the sizes
// or the buffer cannot form an image.
bool set_icon_rgba(GtkWindow* window, std::span<const std::uint8_t> rgba, int width, int height);

// Stores the colour on the window and replaces its background style rule;
// none only removes the rule.
void set_background_color(WindowRecord& record, std::optional<Rgba> color);

void set_skip_taskbar(GtkWindow* window, bool skip);

}  // namespace mv::window
