#include "window/bar_controller.hpp"

#include <libmanette.h>
#include <linux/input-event-codes.h>

#include <algorithm>

namespace mv::window {
namespace {

constexpr const char* kSelectedClass = "mv-controller-selected";
// An outline inside the button's edge: flat buttons (the close icon) have no
// border of their own to colour. It shows at once, without the theme's
// fade, so that the player sees where a step went as soon as it is taken.
constexpr const char* kSelectedStyle =
    ".mv-controller-selected { box-shadow: inset 0 0 0 3px @theme_selected_bg_color; transition: none; }";
// How far the left stick goes before it counts as one step; it steps again
// only after it came back towards the centre.
constexpr double kStickStep = 0.5;

void install_style_once() {
  static bool installed = false;
  if (installed) return;
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  g_autoptr(GtkCssProvider) style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kSelectedStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(style), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

void on_button(ManetteDevice*, ManetteEvent* event, gpointer data) noexcept {
  auto* self = static_cast<BarController*>(data);
  guint16 button = 0;
  if (!manette_event_get_button(event, &button) || !self->window_active()) return;
  switch (button) {
    case BTN_DPAD_RIGHT:
      self->move(1);
      break;
    case BTN_DPAD_LEFT:
      self->move(-1);
      break;
    case BTN_SOUTH:
      self->press();
      break;
    case BTN_EAST:
      self->dismiss();
      break;
    default:
      break;
  }
}

// A D-pad that the controller's mapping leaves as a hat.
void on_hat(ManetteDevice*, ManetteEvent* event, gpointer data) noexcept {
  auto* self = static_cast<BarController*>(data);
  guint16 axis = 0;
  gint8 value = 0;
  if (!manette_event_get_hat(event, &axis, &value) || axis != ABS_HAT0X || value == 0 || !self->window_active()) return;
  self->move(value > 0 ? 1 : -1);
}

void on_absolute(ManetteDevice*, ManetteEvent* event, gpointer data) noexcept {
  auto* self = static_cast<BarController*>(data);
  guint16 axis = 0;
  double value = 0;
  if (!manette_event_get_absolute(event, &axis, &value) || axis != ABS_X) return;
  self->stick(value);
}

void on_connected(ManetteMonitor*, ManetteDevice* device, gpointer data) noexcept {
  static_cast<BarController*>(data)->watch(device);
}

void on_disconnected(ManetteMonitor*, ManetteDevice* device, gpointer data) noexcept {
  static_cast<BarController*>(data)->unwatch(device);
}

}  // namespace

BarController::BarController(GtkWindow* window, std::function<std::vector<GtkWidget*>()> buttons,
                             std::function<void()> dismiss)
    : window_(window), buttons_(std::move(buttons)), dismiss_(std::move(dismiss)) {}

BarController::~BarController() {
  // The window is going and its buttons with it: only the monitor is let go.
  selected_ = nullptr;
  stop();
}

void BarController::start() {
  if (monitor_) return;
  install_style_once();
  monitor_ = manette_monitor_new();
  g_signal_connect(monitor_, "device-connected", G_CALLBACK(on_connected), this);
  g_signal_connect(monitor_, "device-disconnected", G_CALLBACK(on_disconnected), this);
  ManetteMonitorIter* devices = manette_monitor_iterate(monitor_);
  ManetteDevice* device = nullptr;
  while (manette_monitor_iter_next(devices, &device)) watch(device);
  manette_monitor_iter_free(devices);
}

void BarController::stop() {
  select(nullptr);
  stick_side_ = 0;
  if (!monitor_) return;
  ManetteMonitorIter* devices = manette_monitor_iterate(monitor_);
  ManetteDevice* device = nullptr;
  while (manette_monitor_iter_next(devices, &device)) unwatch(device);
  manette_monitor_iter_free(devices);
  g_signal_handlers_disconnect_by_data(monitor_, this);
  // Stopping may come from a controller's own event (A pressed "Restart
  // now", B closed the bar), while libmanette still reads that device: the
  // monitor and its devices go once that event is done.
  g_idle_add(
      [](gpointer monitor) -> gboolean {
        g_object_unref(monitor);
        return G_SOURCE_REMOVE;
      },
      monitor_);
  monitor_ = nullptr;
}

void BarController::watch(ManetteDevice* device) {
  g_signal_connect(device, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(device, "hat-axis-event", G_CALLBACK(on_hat), this);
  g_signal_connect(device, "absolute-axis-event", G_CALLBACK(on_absolute), this);
}

void BarController::unwatch(ManetteDevice* device) { g_signal_handlers_disconnect_by_data(device, this); }

bool BarController::window_active() const { return gtk_window_is_active(window_); }

void BarController::refresh() {
  const std::vector<GtkWidget*> shown = buttons_();
  if (selected_ && std::find(shown.begin(), shown.end(), selected_) == shown.end()) select(nullptr);
}

void BarController::move(int step) {
  const std::vector<GtkWidget*> shown = buttons_();
  if (shown.empty()) return;
  const auto at = std::find(shown.begin(), shown.end(), selected_);
  // The first step selects the first button going right, the last going left.
  std::ptrdiff_t index = step > 0 ? 0 : static_cast<std::ptrdiff_t>(shown.size()) - 1;
  if (at != shown.end())
    index = std::clamp<std::ptrdiff_t>((at - shown.begin()) + step, 0, static_cast<std::ptrdiff_t>(shown.size()) - 1);
  select(shown[static_cast<std::size_t>(index)]);
}

void BarController::stick(double x) {
  const int side = x >= kStickStep ? 1 : x <= -kStickStep ? -1 : 0;
  if (side == stick_side_) return;
  stick_side_ = side;
  if (side != 0 && window_active()) move(side);
}

// A presses only a button the player selected: the game has A too, and a
// press meant for the game must not restart it.
void BarController::press() {
  if (!selected_ || !gtk_widget_is_sensitive(selected_)) return;
  gtk_button_clicked(GTK_BUTTON(selected_));
}

void BarController::dismiss() { dismiss_(); }

void BarController::select(GtkWidget* button) {
  if (selected_) gtk_style_context_remove_class(gtk_widget_get_style_context(selected_), kSelectedClass);
  selected_ = button;
  if (selected_) gtk_style_context_add_class(gtk_widget_get_style_context(selected_), kSelectedClass);
}

}  // namespace mv::window
