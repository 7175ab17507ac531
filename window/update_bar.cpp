#include "window/update_bar.hpp"

#include <memory>
#include <vector>

#include "core/translation.hpp"
#include "webview/webview.hpp"
#include "window/bar_controller.hpp"
#include "window/logic/update_bar_state.hpp"

namespace mv::window {
namespace {

constexpr const char* kBarKey = "mv-update-bar";
constexpr int kRestartResponse = 1;
constexpr int kNotesResponse = 2;
constexpr const char* kRestartLabel = tr_noop("Restart now");
// TRANSLATORS: the button that shows the release notes of the new version.
constexpr const char* kNotesLabel = tr_noop("What's new");
// The notes open below the bar's line, scrolling past this height.
constexpr int kNotesHeight = 240;
constexpr const char* kCloseName = "Close";

// The bar of one window, kept on its GtkWindow and freed with it.
struct UpdateBar {
  explicit UpdateBar(WindowRecord* r) : record(r) {}

  WindowRecord* record;
  GtkWidget* bar = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* first_line = nullptr;  // the notes' first line, cut to fit
  GtkWidget* notes_area = nullptr;  // the whole notes, behind "What's new"
  GtkWidget* notes = nullptr;
  GtkWidget* notes_button = nullptr;
  GtkWidget* restart_button = nullptr;
  GtkWidget* close_button = nullptr;
  UpdateBarState state;
  // Made with the bar; it reads controllers only while the bar shows.
  std::unique_ptr<BarController> controller;
  std::function<void()> restart;

  // Keyboard focus in the bar (the player tabbed into it) goes back to the
  // game before the bar hides, so that the game keeps the keyboard.
  void give_focus_back() {
    GtkWidget* focus = gtk_window_get_focus(record->window);
    if (!focus || !gtk_widget_is_ancestor(focus, bar)) return;
    if (record->webview && record->webview->view) gtk_widget_grab_focus(GTK_WIDGET(record->webview->view));
  }

  void apply() {
    // Plain text only: the notes are the update host's words, and a label
    // set with gtk_label_set_text never reads them as markup.
    gtk_label_set_text(GTK_LABEL(label), state.text().c_str());
    gtk_label_set_text(GTK_LABEL(first_line), state.has_notes() ? state.notes().first_line.c_str() : "");
    gtk_widget_set_visible(first_line, state.has_notes() && !state.notes().first_line.empty());
    gtk_label_set_text(GTK_LABEL(notes), state.notes_open() ? state.notes().all.c_str() : "");
    gtk_widget_set_visible(notes_area, state.notes_open());
    gtk_widget_set_visible(notes_button, state.has_notes());
    gtk_widget_set_visible(close_button, state.closable());
    gtk_widget_set_visible(restart_button, state.notice() == UpdateBarState::Notice::Ready);
    if (!state.visible()) give_focus_back();
    gtk_widget_set_visible(bar, state.visible());
    if (state.visible()) {
      controller->refresh();
      controller->start();
    } else {
      controller->stop();
    }
  }

  std::vector<GtkWidget*> shown_buttons() const {
    std::vector<GtkWidget*> shown;
    for (GtkWidget* button : {notes_button, restart_button, close_button})
      if (gtk_widget_get_visible(button)) shown.push_back(button);
    return shown;
  }
};

bool is_fullscreen(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN);
}

void on_response(GtkInfoBar*, gint response, gpointer data) noexcept {
  auto* self = static_cast<UpdateBar*>(data);
  if (response == kNotesResponse) {
    self->state.toggle_notes();
    self->apply();
    return;
  }
  if (response == kRestartResponse) {
    auto restart = std::move(self->restart);
    self->restart = nullptr;
    self->state.clear();
    self->apply();
    if (restart) restart();
    return;
  }
  self->state.close();
  self->apply();
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  if (!(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
  auto* self = static_cast<UpdateBar*>(data);
  self->state.set_fullscreen(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
  self->apply();
  return FALSE;
}

// A label for the update host's words: plain text, never markup, left-aligned.
GtkWidget* plain_label() {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

// A button of the bar that a click does not give the keyboard to.
void keep_focus_on_click(GtkWidget* button) { gtk_widget_set_focus_on_click(button, FALSE); }

UpdateBar* make_bar(WindowRecord& record) {
  auto* self = new UpdateBar(&record);
  g_object_set_data_full(G_OBJECT(record.window), kBarKey, self, [](gpointer p) { delete static_cast<UpdateBar*>(p); });
  self->bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(self->bar), GTK_MESSAGE_INFO);
  GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  self->label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(self->label), 0);
  gtk_box_pack_start(GTK_BOX(row), self->label, FALSE, FALSE, 0);
  self->first_line = plain_label();
  // One line, cut with an ellipsis where the bar ends.
  gtk_label_set_ellipsize(GTK_LABEL(self->first_line), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(self->first_line), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(self->first_line), "dim-label");
  gtk_box_pack_start(GTK_BOX(row), self->first_line, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(lines), row, FALSE, FALSE, 0);
  self->notes = plain_label();
  gtk_label_set_line_wrap(GTK_LABEL(self->notes), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(self->notes), PANGO_WRAP_WORD_CHAR);
  gtk_widget_set_valign(self->notes, GTK_ALIGN_START);
  self->notes_area = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(self->notes_area), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(self->notes_area), kNotesHeight);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(self->notes_area), TRUE);
  gtk_container_add(GTK_CONTAINER(self->notes_area), self->notes);
  gtk_widget_show(self->notes);
  gtk_box_pack_start(GTK_BOX(lines), self->notes_area, FALSE, FALSE, 0);
  gtk_widget_show(self->label);
  gtk_widget_show(row);
  gtk_widget_show(lines);
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(self->bar));
  gtk_box_pack_start(GTK_BOX(content), lines, TRUE, TRUE, 0);

  self->notes_button = gtk_info_bar_add_button(GTK_INFO_BAR(self->bar), tr(kNotesLabel), kNotesResponse);
  keep_focus_on_click(self->notes_button);
  self->restart_button = gtk_info_bar_add_button(GTK_INFO_BAR(self->bar), tr(kRestartLabel), kRestartResponse);
  keep_focus_on_click(self->restart_button);
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, kCloseName);
  atk_object_set_name(gtk_widget_get_accessible(close), kCloseName);
  keep_focus_on_click(close);
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(self->bar), close, GTK_RESPONSE_CLOSE);
  // An icon button, as narrow as its icon beside the text button.
  gtk_button_box_set_child_non_homogeneous(GTK_BUTTON_BOX(gtk_info_bar_get_action_area(GTK_INFO_BAR(self->bar))), close,
                                           TRUE);
  gtk_widget_show(close);
  self->close_button = close;
  self->controller = std::make_unique<BarController>(
      record.window, [self] { return self->shown_buttons(); },
      [self] { gtk_button_clicked(GTK_BUTTON(self->close_button)); });

  gtk_box_pack_start(GTK_BOX(record.content_box), self->bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(record.content_box), self->bar, 0);
  g_signal_connect(self->bar, "response", G_CALLBACK(on_response), self);
  g_signal_connect(record.window, "window-state-event", G_CALLBACK(on_window_state), self);
  self->state.set_fullscreen(is_fullscreen(record.window));
  return self;
}

UpdateBar* find_bar(WindowRecord& record) {
  return static_cast<UpdateBar*>(g_object_get_data(G_OBJECT(record.window), kBarKey));
}

// The window's bar, made on first use: a window that is never told about an
// update has none.
UpdateBar& bar_of(WindowRecord& record) {
  if (UpdateBar* self = find_bar(record)) return *self;
  return *make_bar(record);
}

}  // namespace

void show_update_progress(WindowRecord& record, std::string text) {
  UpdateBar& self = bar_of(record);
  self.state.progress(std::move(text));
  self.apply();
}

void end_update_progress(WindowRecord& record) {
  if (UpdateBar* self = find_bar(record)) {
    self->state.progress_ended();
    self->apply();
  }
}

void show_update_ready(WindowRecord& record, UpdateReady ready, std::function<void()> restart) {
  UpdateBar& self = bar_of(record);
  self.restart = std::move(restart);
  self.state.ready(std::move(ready));
  self.apply();
}

}  // namespace mv::window
