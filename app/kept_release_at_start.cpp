#include "app/kept_release_at_start.hpp"

#include "app/restart.hpp"
#include "app/update_offer.hpp"
#include "core/startup_trace.hpp"
#include "core/task_runtime.hpp"
#include "updater/update_task.hpp"
#include "window/logic/update_bar_state.hpp"
#include "window/updating_window.hpp"

namespace mv {

void install_kept_release_first(const AppHandle& app, OpenGame open_game) {
  auto folder = updater::kept_release_folder(app->config().identifier);
  if (!folder) return open_game(std::nullopt);
  auto found = updater::find_kept_release(*folder);
  startup_mark("kept release looked for");
  if (!found) updater::report_update_failure(found.error().message());
  if (!found || !*found) return open_game(std::nullopt);

  updater::KeptRelease kept = std::move(**found);
  const std::string& product = app->identity().name();
  GtkWidget* window = window::open_updating_window(product, window::updating_text(product, kept.version));
  spawn_background([app, kept, window, open_game = std::move(open_game)] {
    auto installed = updater::install_kept_release(kept, running_program(*app));
    if (installed) restart_application(app);  // does not return
    updater::report_update_failure(installed.error().message());
    std::optional<updater::KeptRelease> still_kept;
    if (!installed.error().deleted) still_kept = kept;
    app->run_on_main([window, open_game, still_kept] {
      gtk_widget_destroy(window);
      open_game(still_kept);
    });
  });
}

}  // namespace mv
