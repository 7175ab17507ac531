#include "webview/renderer_setup.hpp"

#include <dirent.h>
#include <gdk/gdkx.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace mv::webview {
namespace {

RendererChoice g_choice;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The last component of the node's driver link in sysfs, such as "i915";
// empty when the link cannot be read.
std::string render_node_driver(const std::string& node) {
  std::string link = "/sys/class/drm/" + node + "/device/driver";
  char target[256];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, std::size_t(n));
  return path.substr(path.rfind('/') + 1);
}

// Set on a toplevel GdkWindow while a paint of it is queued.
constexpr char kPaintQueued[] = "mv-paint-queued";

gboolean paint_toplevel(gpointer data) noexcept {
  auto* toplevel = static_cast<GdkWindow*>(data);
  g_object_set_data(G_OBJECT(toplevel), kPaintQueued, nullptr);
  if (gdk_window_is_destroyed(toplevel)) return G_SOURCE_REMOVE;
  // The frame clock paints only on its own grid; this paints what is
  // invalid now, through the same path. Whatever else the clock has to do
  // (layout, its own paint of anything left) still runs at its tick.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(toplevel, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return G_SOURCE_REMOVE;
}

// The engine invalidates the view's window when a frame arrives; a paint of
// the toplevel is queued ahead of the frame clock's (G_PRIORITY_HIGH_IDLE
// runs before GDK_PRIORITY_REDRAW), once however many invalidations come.
void on_view_window_invalidated(GdkWindow* window, cairo_region_t*) noexcept {
  GdkWindow* toplevel = gdk_window_get_toplevel(window);
  if (!toplevel || g_object_get_data(G_OBJECT(toplevel), kPaintQueued)) return;
  g_object_set_data(G_OBJECT(toplevel), kPaintQueued, GINT_TO_POINTER(1));
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, paint_toplevel, g_object_ref(toplevel), g_object_unref);
}

void on_view_realized(GtkWidget* view, gpointer) noexcept {
  // Wayland's frame callbacks pace commits for the compositor: painting
  // outside them is left alone.
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(view))) return;
  if (GdkWindow* window = gtk_widget_get_window(view))
    gdk_window_set_invalidate_handler(window, on_view_window_invalidated);
}

}  // namespace

GraphicsFacts read_graphics_facts() {
  GraphicsFacts facts;
  std::vector<std::string> nodes;
  if (DIR* dir = opendir("/dev/dri")) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.starts_with("renderD")) nodes.push_back(name);
    }
    closedir(dir);
  }
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) facts.render_node_drivers.push_back(render_node_driver(node));
  facts.libgl_always_software = environment("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = environment("GALLIUM_DRIVER");
  facts.mesa_loader_driver_override = environment("MESA_LOADER_DRIVER_OVERRIDE");
  // The processors this process may run on (its CPU affinity), as the
  // background task runtime counts them.
  facts.processors = g_get_num_processors();
  return facts;
}

void choose_renderer_at_start() {
  GraphicsFacts facts = read_graphics_facts();
  g_choice = choose_renderer(graphics_kind(facts), facts.processors,
                             [](std::string_view name) { return environment(std::string(name).c_str()); });
  for (const auto& setting : g_choice.environment) setenv(setting.name.c_str(), setting.value.c_str(), 0);
}

const RendererChoice& chosen_renderer() { return g_choice; }

void apply_renderer_to_view(GtkWidget* view) {
  if (auto accelerated = g_choice.canvas_acceleration)
    webkit_settings_set_enable_2d_canvas_acceleration(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                      *accelerated);
  if (g_choice.paint_on_arrival) g_signal_connect_after(view, "realize", G_CALLBACK(on_view_realized), nullptr);
}

}  // namespace mv::webview
