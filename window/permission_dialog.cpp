#include "window/permission_dialog.hpp"

#include <cstdio>

#include <gtk/gtk.h>

#include "core/translation.hpp"
#include "webview/logic/permission_store.hpp"
#include "window/dialog_closer.hpp"

namespace mv::window {
namespace {

constexpr const char* kAllow = tr_noop("_Allow");
constexpr const char* kDontAllow = tr_noop("_Don't allow");
constexpr const char* kRemembered = tr_noop("Your answer is remembered for the next time.");
// A player with a controller answers through the keys its controller layer
// sends (arrows, Enter, Escape), so the focus is shown from the start, and
// more strongly than the theme's dotted line, for a screen at arm's length.
constexpr const char* kFocusStyle =
    "button:focus { outline: 2px solid @theme_selected_bg_color; outline-offset: -4px; }";
constexpr int kResponses[] = {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT};

// Owned by the dialog: the answer runs once, whichever way the dialog ends.
struct Pending {
  std::function<void(std::optional<bool>)> answer;
  void give(std::optional<bool> allowed) {
    if (!answer) return;
    auto once = std::move(answer);
    answer = nullptr;
    once(allowed);
  }
};

void on_response(GtkDialog* dialog, int response, gpointer data) noexcept {
  try {
    // The window closing closes its dialogs as the window manager's close
    // button would; that is not the player's answer.
    if (response == GTK_RESPONSE_DELETE_EVENT && closing_with_its_window(GTK_WINDOW(dialog)))
      static_cast<Pending*>(data)->give(std::nullopt);
    else
      static_cast<Pending*>(data)->give(response == GTK_RESPONSE_ACCEPT);
  } catch (...) {
    std::fprintf(stderr, "permission answer lost: it could not be handled\n");
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) noexcept {
  auto* pending = static_cast<Pending*>(data);
  try {
    // Destroyed without a response: it went with its window.
    pending->give(std::nullopt);
  } catch (...) {
    std::fprintf(stderr, "permission answer lost: it could not be handled\n");
  }
  delete pending;
}

void show_focus_clearly(GtkDialog* dialog) {
  g_autoptr(GtkCssProvider) style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kFocusStyle, -1, nullptr);
  for (int response : kResponses)
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response))
      gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(style),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void ask_on_window(WindowRegistry& registry, const std::string& label, const webview::PermissionQuestion& question,
                   std::function<void(std::optional<bool>)> answer) {
  WindowRecord* record = registry.find(label);
  if (!record || !record->window) return answer(std::nullopt);
  const std::string text = webview::wants_sentence(question.host, question.wants);
  GtkWidget* dialog =
      gtk_message_dialog_new(record->window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", tr(kRemembered));
  const std::string title = webview::wants_title(question.wants);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Screen readers announce the question, not the dialog's generic name.
  atk_object_set_name(gtk_widget_get_accessible(dialog), title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), tr(kDontAllow), GTK_RESPONSE_REJECT, tr(kAllow), GTK_RESPONSE_ACCEPT,
                         nullptr);
  // Enter keeps things as they are: nothing is shared by accident. The focus
  // starts there too; the arrow keys move it to Allow and back.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  show_focus_clearly(GTK_DIALOG(dialog));
  auto* pending = new Pending{std::move(answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), pending);
  gtk_window_present(GTK_WINDOW(dialog));
  // Showing the dialog takes the main window's setting, which shows the
  // focus only once a key has moved it there.
  gtk_window_set_focus_visible(GTK_WINDOW(dialog), TRUE);
}

}  // namespace mv::window
