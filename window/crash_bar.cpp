/*
 * Builds one info bar per window when a notice first needs it, and reuses it for both notices. The
 * two show functions store the callbacks, load the state and call apply(), which copies the state
 * to the widgets. Responses and fullscreen changes alter the same state and end in apply() as
 * well. A controller works by clicking the bar's real buttons, so its presses take the same path
 * as the mouse.
 */
#include "window/crash_bar.hpp"

#include <array>
#include <memory>
#include <vector>

#include "core/stderr_line.hpp"
#include "core/translation.hpp"
#include "webview/webview.hpp"
#include "window/bar_controller.hpp"
#include "window/logic/crash_bar_state.hpp"

namespace mv::window {
namespace {

constexpr const char* kBarKey = "mv-crash-bar";
constexpr const char* kCloseName = "Close";
constexpr int kReportHeight = 160;

// The bar's answers, as info bar responses.
enum Response : int { kSend = 1, kDontSend, kShowReport, kAlwaysSend, kStopSending };

// The labels stay untranslated here and go through tr() where a button gets its text.
constexpr const char* kSendLabel = tr_noop("Send");
constexpr const char* kDontSendLabel = tr_noop("Don't send");
constexpr const char* kShowReportLabel = tr_noop("Show report");
constexpr const char* kHideReportLabel = tr_noop("Hide report");
constexpr const char* kAlwaysSendLabel = tr_noop("Always send");
constexpr const char* kStopSendingLabel = tr_noop("Stop sending");

// The bar of one window, kept on its GtkWindow and freed with it.
struct CrashBar {
  explicit CrashBar(WindowRecord* r) : record(r) {}

  // Not owned. It is read each time the bar hides, so it must stay valid as long as apply() can
  // run.
  WindowRecord* record;
  GtkWidget* bar = nullptr;
  GtkWidget* heading = nullptr;
  GtkWidget* detail = nullptr;
  GtkWidget* report_scroller = nullptr;
  GtkWidget* report_view = nullptr;
  GtkWidget* send = nullptr;
  GtkWidget* dont_send = nullptr;
  GtkWidget* show_report = nullptr;
  GtkWidget* always_send = nullptr;
  GtkWidget* stop_sending = nullptr;
  GtkWidget* close = nullptr;
  CrashBarState state;
  // Set by make_bar once the buttons exist. apply() uses it without a check, so it must not run
  // before that.
  std::unique_ptr<BarController> controller;
  CrashAnswers answers;
  std::function<void()> stop;

  // Moves the keyboard focus to the web view only if it sits inside the bar, so a focus elsewhere
  // in the window is left alone.
  void give_focus_back() {
    GtkWidget* focus = gtk_window_get_focus(record->window);
    if (!focus || !gtk_widget_is_ancestor(focus, bar)) return;
    if (record->webview && record->webview->view) gtk_widget_grab_focus(GTK_WIDGET(record->webview->view));
  }

  // Writes the whole state to the widgets and can be repeated freely: starting a started
  // controller or stopping a stopped one does no harm.
  void apply() {
    const bool asking = state.notice() == CrashBarState::Notice::Question;
    gtk_label_set_text(GTK_LABEL(heading), state.heading().c_str());
    gtk_label_set_text(GTK_LABEL(detail), state.detail().c_str());
    for (GtkWidget* button : {send, dont_send, show_report, always_send}) gtk_widget_set_visible(button, asking);
    gtk_widget_set_visible(stop_sending, state.notice() == CrashBarState::Notice::Sent);
    gtk_button_set_label(GTK_BUTTON(show_report), tr(state.report_shown() ? kHideReportLabel : kShowReportLabel));
    gtk_widget_set_visible(report_scroller, state.report_shown());
    // Must come before the bar is hidden: GTK clears the window's focus when the widget holding it
    // is hidden, and the check would then find nothing to give back.
    if (!state.visible()) give_focus_back();
    gtk_widget_set_visible(bar, state.visible());
    if (state.visible()) {
      // Runs after the visibility changes above, because it asks shown_buttons(). A selection on
      // "Send", for example, is dropped when the notice turns from the question to the sent note.
      controller->refresh();
      controller->start();
    } else {
      controller->stop();
    }
  }

  // The order of this list is the order in which the controller steps. The visible flag is each
  // button's own, so a hidden bar does not empty the list.
  std::vector<GtkWidget*> shown_buttons() const {
    std::vector<GtkWidget*> shown;
    for (GtkWidget* button : {send, dont_send, show_report, always_send, stop_sending, close})
      if (gtk_widget_get_visible(button)) shown.push_back(button);
    return shown;
  }

  // Takes an answer once: the bar goes before the answer runs.
  void answer(std::function<void()> CrashAnswers::*which) {
    // The chosen callback is moved out before all three are cleared, so a second response finds
    // nothing to run: after "Send", "Always send" is empty too. It runs last, from the local copy,
    // so it may itself show a new notice without this method overwriting it.
    auto chosen = std::move(answers.*which);
    answers = {};
    state.answered();
    apply();
    if (chosen) chosen();
  }

  void respond(int response) {
    switch (response) {
      case kSend:
        return answer(&CrashAnswers::send);
      case kDontSend:
        return answer(&CrashAnswers::dont_send);
      case kAlwaysSend:
        return answer(&CrashAnswers::always_send);
      // The answers stay in place, since showing or hiding the report leaves the question open.
      case kShowReport:
        state.toggle_report();
        return apply();
      case kStopSending: {
        // Same order as in answer(): take the callback, clear the member, hide the bar, then run
        // it.
        auto chosen = std::move(stop);
        stop = nullptr;
        state.answered();
        apply();
        if (chosen) chosen();
        return;
      }
      // GTK's own response ids are negative and those above start at 1, so the close button's
      // GTK_RESPONSE_CLOSE lands here. No callback runs.
      default:
        state.close();
        return apply();
    }
  }
};

// A window not yet realized has no GdkWindow and counts as not fullscreen.
bool is_fullscreen(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN);
}

void on_response(GtkInfoBar*, gint response, gpointer data) noexcept {
  at_c_boundary("crash_bar on_response", [&] { static_cast<CrashBar*>(data)->respond(response); });
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  // The signal also reports changes such as maximising or focus, which do not concern the bar.
  if (!(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
  auto* self = static_cast<CrashBar*>(data);
  self->state.set_fullscreen(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
  self->apply();
  return FALSE;
}

GtkWidget* add_button(CrashBar* self, const char* label, int response) {
  GtkWidget* button = gtk_info_bar_add_button(GTK_INFO_BAR(self->bar), tr(label), response);
  // A click leaves the keyboard with the game.
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

GtkWidget* make_label(GtkWidget* box) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_widget_show(label);
  return label;
}

// The report exactly as it would be sent, read-only, in a box of its own
// height that scrolls.
void make_report_view(CrashBar* self, GtkWidget* box) {
  // The scroller is not shown here: apply() does that when the player asks for the report.
  self->report_scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(self->report_scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(self->report_scroller, -1, kReportHeight);
  self->report_view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(self->report_view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(self->report_view), TRUE);
  // With horizontal scrolling off, long lines must wrap, or they would force the bar wider.
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(self->report_view), GTK_WRAP_CHAR);
  gtk_container_add(GTK_CONTAINER(self->report_scroller), self->report_view);
  gtk_widget_show(self->report_view);
  gtk_box_pack_start(GTK_BOX(box), self->report_scroller, TRUE, TRUE, 0);
}

CrashBar* make_bar(WindowRecord& record) {
  auto* self = new CrashBar(&record);
  // From here the window owns the object and deletes it, so nothing else may.
  g_object_set_data_full(G_OBJECT(record.window), kBarKey, self, [](gpointer p) { delete static_cast<CrashBar*>(p); });
  self->bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(self->bar), GTK_MESSAGE_WARNING);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(self->bar))), box);
  gtk_widget_show(box);
  self->heading = make_label(box);
  gtk_style_context_add_class(gtk_widget_get_style_context(self->heading), "heading");
  self->detail = make_label(box);
  make_report_view(self, box);

  self->send = add_button(self, kSendLabel, kSend);
  self->dont_send = add_button(self, kDontSendLabel, kDontSend);
  self->show_report = add_button(self, kShowReportLabel, kShowReport);
  self->always_send = add_button(self, kAlwaysSendLabel, kAlwaysSend);
  self->stop_sending = add_button(self, kStopSendingLabel, kStopSending);
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, kCloseName);
  atk_object_set_name(gtk_widget_get_accessible(close), kCloseName);
  gtk_widget_set_focus_on_click(close, FALSE);
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(self->bar), close, GTK_RESPONSE_CLOSE);
  // Keeps the icon button at its natural width instead of the common width of the text buttons.
  gtk_button_box_set_child_non_homogeneous(GTK_BUTTON_BOX(gtk_info_bar_get_action_area(GTK_INFO_BAR(self->bar))), close,
                                           TRUE);
  gtk_widget_show(close);
  self->close = close;
  // Both lambdas capture self, which owns the controller and so outlives it.
  self->controller = std::make_unique<BarController>(
      record.window, [self] { return self->shown_buttons(); }, [self] { gtk_button_clicked(GTK_BUTTON(self->close)); });

  gtk_box_pack_start(GTK_BOX(record.content_box), self->bar, FALSE, FALSE, 0);
  // Packing puts the bar after the children already in the box; position 0 lifts it above them.
  gtk_box_reorder_child(GTK_BOX(record.content_box), self->bar, 0);
  g_signal_connect(self->bar, "response", G_CALLBACK(on_response), self);
  g_signal_connect(record.window, "window-state-event", G_CALLBACK(on_window_state), self);
  // The signal reports only changes, so a window already fullscreen has to be read once here.
  self->state.set_fullscreen(is_fullscreen(record.window));
  return self;
}

// Later calls find the bar stored on the window, so widgets and handlers are not made twice.
CrashBar& bar_of(WindowRecord& record) {
  if (auto* self = static_cast<CrashBar*>(g_object_get_data(G_OBJECT(record.window), kBarKey))) return *self;
  return *make_bar(record);
}

}  // namespace

void show_crash_question(WindowRecord& record, std::string heading, std::string report, CrashAnswers answers) {
  CrashBar& self = bar_of(record);
  self.answers = std::move(answers);
  self.stop = nullptr;
  // The buffer is filled before the report is moved into the state below, which would leave
  // nothing dependable to show. The length is passed, so the text need not end at a null.
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(self.report_view)), report.data(),
                           static_cast<gint>(report.size()));
  self.state.ask(std::move(heading), std::move(report));
  self.apply();
}

void show_crash_sent(WindowRecord& record, std::string heading, std::function<void()> stop_sending) {
  CrashBar& self = bar_of(record);
  // Callbacks of a question still open are dropped, so they cannot run once this notice has
  // replaced it.
  self.answers = {};
  self.stop = std::move(stop_sending);
  self.state.sent(std::move(heading));
  self.apply();
}

}  // namespace mv::window
