/*
 * Applies size limits, icon, background colour and taskbar hints to a GTK window. Most of these
 * take effect at once; maximizing instead runs as a small state machine on the main loop, whose
 * state holds its own reference to the window.
 */
#include "window/window_attributes.hpp"

#include <memory>

#include "window/logic/background_css.hpp"

namespace mv::window {
namespace {

constexpr const char* kBackgroundColorKey = "background_color";

struct MaximizeSequence {
  GtkWindow* window;
  bool resizable;
  int step = 0;
};

// Each run does one step and returns to the main loop. For a window with `resizable` false the
// runs are: resizable on, maximize, resizable off, and the last one removes the source.
gboolean maximize_step(gpointer data) noexcept {
  auto* seq = static_cast<MaximizeSequence*>(data);
  switch (seq->step++) {
    case 0:
      gtk_window_set_resizable(seq->window, TRUE);
      return G_SOURCE_CONTINUE;
    case 1:
      gtk_window_maximize(seq->window);
      return G_SOURCE_CONTINUE;
    default:
      gtk_window_set_resizable(seq->window, seq->resizable);
      return G_SOURCE_REMOVE;
  }
}

// GLib calls this when the source goes away, so the window reference and the sequence are released
// together.
void free_maximize(gpointer data) noexcept {
  auto* seq = static_cast<MaximizeSequence*>(data);
  g_object_unref(seq->window);
  delete seq;
}

}  // namespace

void apply_size_hints(GtkWindow* window, const SizeLimits& limits) {
  SizeHints hints = size_hints(limits);
  GdkGeometry geometry{};
  geometry.min_width = hints.min_width;
  geometry.min_height = hints.min_height;
  geometry.max_width = hints.max_width;
  geometry.max_height = hints.max_height;
  // GTK reads only the fields whose bits are set in `hints.mask`; the others are ignored.
  geometry.win_gravity = static_cast<GdkGravity>(kGravityCenter);
  gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints.mask));
}

void schedule_maximize(GtkWindow* window, bool resizable, int priority) {
  auto* seq = new MaximizeSequence{GTK_WINDOW(g_object_ref(window)), resizable};
  g_idle_add_full(priority, maximize_step, seq, free_maximize);
}

bool set_icon_rgba(GtkWindow* window, std::span<const std::uint8_t> rgba, int width, int height) {
  if (width < 1 || height < 1) return false;
  const std::size_t stride = 4 * static_cast<std::size_t>(width);
  // The buffer must hold every full row: a 32 by 32 icon has a stride of 128 and needs 128 * 31 +
  // 128 = 4096 bytes. A longer buffer is accepted.
  if (rgba.size() < stride * (static_cast<std::size_t>(height) - 1) + stride) return false;
  // The pixbuf gets its own copy: operations hand over buffers they drop.
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, static_cast<int>(stride));
  // The pixbuf keeps its own reference to the bytes, so ours can go even before the result is
  // checked.
  g_bytes_unref(bytes);
  if (!pixbuf) return false;
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  return true;
}

void set_background_color(WindowRecord& record, std::optional<Rgba> color) {
  record.background = color;
  if (color) {
    // Replacing the data, or setting it to null below, runs the deleter on the colour stored
    // before.
    g_object_set_data_full(G_OBJECT(record.window), kBackgroundColorKey, new Rgba(*color),
                           [](gpointer p) { delete static_cast<Rgba*>(p); });
  } else {
    g_object_set_data(G_OBJECT(record.window), kBackgroundColorKey, nullptr);
  }
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(record.window));
  if (record.background_provider) {
    // The old provider has to leave the style context before the pointer is cleared, or its rule
    // would stay in force with nothing left to remove it by.
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(record.background_provider));
    g_clear_object(&record.background_provider);
  }
  if (!color) return;
  record.background_provider = gtk_css_provider_new();
  std::string css = background_css(*color);
  gtk_css_provider_load_from_data(record.background_provider, css.c_str(), static_cast<gssize>(css.size()), nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(record.background_provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void set_skip_taskbar(GtkWindow* window, bool skip) {
  gtk_window_set_skip_taskbar_hint(window, skip);
  gtk_window_set_skip_pager_hint(window, skip);
}

}  // namespace mv::window
