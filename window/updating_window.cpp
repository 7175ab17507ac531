/*
 * Builds a fixed-size, centred dialog with a spinner beside a line of text and returns it already
 * shown. The caller owns its end: a close request is swallowed, so only destroying the widget from
 * code takes it away.
 */
#include "window/updating_window.hpp"

#include "core/default_icon.hpp"
#include "window/window_attributes.hpp"

namespace mv::window {
namespace {

constexpr int kWidth = 380;
constexpr int kPadding = 24;
constexpr int kSpacing = 16;

// An installation cannot be called off half-way: the window stays until it ends.
gboolean refuse_close(GtkWidget*, GdkEvent*, gpointer) noexcept { return TRUE; }

}  // namespace

// The window takes its width from `kWidth`, while the height of -1 leaves it to the content.
GtkWidget* open_updating_window(const std::string& product, const std::string& text) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), ("Updating " + product).c_str());
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  atk_object_set_role(gtk_widget_get_accessible(window), ATK_ROLE_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_deletable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, -1);
  set_icon_rgba(GTK_WINDOW(window), DefaultIcon::rgba(), DefaultIcon::kWidth, DefaultIcon::kHeight);
  // The deletable flag above is only a hint to the window manager, so a close request can still
  // arrive; returning TRUE keeps GTK from destroying the window. gtk_widget_destroy sends no
  // delete-event and still works.
  g_signal_connect(window, "delete-event", G_CALLBACK(refuse_close), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
  gtk_container_set_border_width(GTK_CONTAINER(box), kPadding);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  gtk_box_pack_start(GTK_BOX(box), spinner, FALSE, FALSE, 0);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  return window;
}

}  // namespace mv::window
