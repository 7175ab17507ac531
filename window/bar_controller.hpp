#pragma once
// A game controller working a row of buttons that never takes the keyboard
// focus (the update bar): the D-pad or the left stick moves a selection,
// shown as an outline on the selected button, A presses that button as a
// click does, B dismisses. Controllers are read with libmanette only between
// start() and stop(), and only while the window is the active one; the
// page's own Gamepad API keeps receiving the same controllers. Main thread.

#include <gtk/gtk.h>

#include <functional>
#include <vector>

struct _ManetteMonitor;
struct _ManetteDevice;

namespace mv::window {

class BarController {
 public:
  // `buttons` lists the row's buttons shown now, in their order; `dismiss`
  // is what B does.
  BarController(GtkWindow* window, std::function<std::vector<GtkWidget*>()> buttons, std::function<void()> dismiss);
  ~BarController();
  BarController(const BarController&) = delete;
  BarController& operator=(const BarController&) = delete;

  // Connects to the controllers plugged in now and later. No-op when started.
  void start();
  // Disconnects from them; the selection goes.
  void stop();
  // The row changed: a selection on a button no longer shown goes.
  void refresh();

  // Controller input, from libmanette's signal handlers.
  void move(int step);
  void press();
  void dismiss();
  void stick(double x);
  bool window_active() const;
  void watch(_ManetteDevice* device);
  void unwatch(_ManetteDevice* device);

 private:
  void select(GtkWidget* button);

  GtkWindow* window_;
  std::function<std::vector<GtkWidget*>()> buttons_;
  std::function<void()> dismiss_;
  _ManetteMonitor* monitor_ = nullptr;
  GtkWidget* selected_ = nullptr;
  int stick_side_ = 0;
};

}  // namespace mv::window
