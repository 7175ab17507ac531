#include "app/kept_release_at_start.hpp"

#include "app/update_offer.hpp"
#include "core/startup_trace.hpp"
#include "updater/update_task.hpp"
#include "window/logic/update_bar_state.hpp"
#include "window/updating_window.hpp"

namespace mv {

void install_kept_release_first(const AppHandle& app, OpenGame open_game) {
  // Inside a Flatpak the software centre updates the client: nothing is kept.
  if (app->launch().flatpak) return open_game(std::nullopt);
  auto folder = updater::kept_release_folder(app->config().identifier);
  if (!folder) return open_game(std::nullopt);
  auto found = updater::find_kept_release(*folder);
  startup_mark("kept release looked for");
  if (!found) updater::report_update_failure(found.error().message());
  if (!found || !*found) return open_game(std::nullopt);

  updater::KeptRelease kept = std::move(**found);
  const std::string& product = app->identity().name();
  GtkWidget* window = window::open_updating_window(product, window::updating_text(product, kept.version));
  // The update host is asked again first: its publisher may have halted
  // the release since it was kept.
  install_kept_release_and_restart(
      app, std::move(kept),
      [window, open_game = std::move(open_game)](auto still_kept) {
        gtk_widget_destroy(window);
        open_game(std::move(still_kept));
      },
      AskHostFirst::Yes);
}

}  // namespace mv
