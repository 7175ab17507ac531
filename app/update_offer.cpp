/*
 * Carries updater notices to the main window's bar and, once the player accepts a kept release,
 * installs it and restarts. The sink moves notices to the main thread, where the feed turns them
 * into progress or an offer. Accepting starts a background task that can first ask the host about
 * the release and then installs it. Success replaces the process; failure comes back to the main
 * thread and, if the release survives, offers it again. The feed refers to the app and the windows
 * weakly, so a late notice or click finds nothing and does nothing.
 */
#include "app/update_offer.hpp"

#include <optional>
#include <string>

#include <glib.h>

#include "app/restart.hpp"
#include "core/data_directory.hpp"
#include "core/task_runtime.hpp"
#include "updater/kept_release_recheck.hpp"
#include "updater/update_check.hpp"
#include "updater/update_checker.hpp"
#include "updater/update_task.hpp"
#include "window/logic/update_bar_state.hpp"
#include "window/update_bar.hpp"

namespace mv {
namespace {

// How long a download runs before the bar shows its progress: a short one
// is never shown.
constexpr guint kProgressAfterSeconds = 2;

// Turns notices into the main window's bar. Main thread only, but for its
// creation and destruction.
class BarFeed : public std::enable_shared_from_this<BarFeed> {
 public:
  BarFeed(std::weak_ptr<App> app, std::weak_ptr<window::WindowRegistry> windows)
      : app_(std::move(app)), windows_(std::move(windows)) {}

  void on(const updater::UpdateNotice& notice) {
    auto app = app_.lock();
    if (!app) return;
    const std::string& product = app->identity().name();
    if (auto* downloading = std::get_if<updater::notice::Downloading>(&notice)) {
      progress_ = window::update_progress_text(product, downloading->version, downloading->percent);
      if (!started_) start_timer();
      show_progress();
    } else if (std::holds_alternative<updater::notice::DownloadEnded>(notice)) {
      progress_.reset();
      // Removing the source runs its destroy notify, which sets `timer_` back to 0 and frees the
      // reference the source held.
      if (timer_) g_source_remove(timer_);
      if (auto* record = main_window()) window::end_update_progress(*record);
    } else if (auto* ready = std::get_if<updater::notice::Ready>(&notice)) {
      offer(product, ready->release);
    }
  }

 private:
  // The record is looked up for each use and not stored, since the window can close between two
  // notices. Null when the registry is gone.
  window::WindowRecord* main_window() {
    auto windows = windows_.lock();
    return windows ? windows->find(std::string(kMainWindowLabel)) : nullptr;
  }

  // Reached from both a notice and the timer; nothing shows until the delay is over and a text is
  // held. With notices of 10 percent at 0 s and 40 at 1 s, the timer at about 2 s shows the text
  // for 40, and a notice at 3 s shows at once.
  void show_progress() {
    if (!due_ || !progress_) return;
    if (auto* record = main_window()) window::show_update_progress(*record, *progress_);
  }

  void start_timer() {
    started_ = true;
    // The source owns a shared_ptr on the heap, so the feed stays alive while the timer is
    // pending.
    timer_ = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kProgressAfterSeconds,
        [](gpointer data) noexcept -> gboolean {
          auto& self = **static_cast<std::shared_ptr<BarFeed>*>(data);
          self.due_ = true;
          self.show_progress();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<BarFeed>(shared_from_this()),
        [](gpointer data) noexcept {
          // Runs whether the timer fired or was removed. `timer_` is cleared before the delete,
          // which may drop the feed's last reference.
          auto* self = static_cast<std::shared_ptr<BarFeed>*>(data);
          (*self)->timer_ = 0;
          delete self;
        });
  }

  void offer(const std::string& product, const updater::KeptRelease& release) {
    auto* record = main_window();
    if (!record) return;
    window::UpdateReady ready{release.required ? window::update_required_text(product, release.version)
                                               : window::update_ready_text(product, release.version),
                              release.notes.value_or(""), release.required};
    // The callback keeps the feed alive and holds its own copy of the release, because the click
    // comes long after this call has returned.
    window::show_update_ready(*record, std::move(ready),
                              [self = shared_from_this(), release] { self->restart_into(release); });
  }

  // The player asked for the release: the password prompt may come now.
  void restart_into(const updater::KeptRelease& release) {
    auto app = app_.lock();
    if (!app) return;
    install_kept_release_and_restart(app, release, [self = shared_from_this()](auto still_kept) {
      auto app = self->app_.lock();
      // An empty `still_kept` means the release is gone and no offer comes back; otherwise the bar
      // offers it for another try.
      if (app && still_kept) self->offer(app->identity().name(), *still_kept);
    });
  }

  std::weak_ptr<App> app_;
  std::weak_ptr<window::WindowRegistry> windows_;
  // Text of the newest progress notice; empty when no download is running.
  std::optional<std::string> progress_;
  bool started_ = false;
  bool due_ = false;
  guint timer_ = 0;
};

}  // namespace

updater::RunningProgram running_program(const App& app) {
  return {app.identity().version(), app.updater_settings() ? app.updater_settings()->pubkey : std::string(),
          app.launch().appimage};
}

// Either folder is left unset when it cannot be worked out. `data` needs a main window marked for
// creation that has a data directory; `cache` is the parent of the kept-release folder, so
// /c/app/kept gives /c/app.
updater::UpdateFolders update_folders(const App& app) {
  updater::UpdateFolders folders;
  for (const auto& window : app.config().windows)
    if (window.create && window.label == kMainWindowLabel)
      if (auto dir = window_data_directory(app.config().identifier, window)) folders.data = *dir;
  if (auto kept = updater::kept_release_folder(app.config().identifier)) folders.cache = kept->parent_path();
  return folders;
}

namespace {

// Asks the update host whether it still offers `release` to this install,
// within the recheck limit, keeping what the answer brings for the next
// checks. A host that asked for a pause is not asked: that is no answer.
updater::KeptReleaseStanding ask_host_about(const App& app, const updater::KeptRelease& release) {
  using Kind = updater::KeptReleaseStanding::Kind;
  if (!app.updater_settings()) return {Kind::NoAnswer, "no updater settings"};
  updater::CheckerOptions options;
  options.args = app.launch().args;
  options.appimage = app.launch().appimage;
  options.timeout = updater::kRecheckLimit;
  auto checker = updater::build_update_checker(app.identity().name(), app.identity().version(), *app.updater_settings(),
                                               {}, std::move(options));
  if (!checker) return {Kind::NoAnswer, checker.error().message()};
  auto memory = updater::UpdateMemory::load(update_folders(app), updater::report_update_decision);
  if (auto until = memory.waiting_until(updater::wall_clock_now()))
    return {Kind::NoAnswer, "the update host is not asked before " + updater::wall_clock_text(*until)};
  // What earlier checks left goes in before the request. The result is remembered before it is
  // judged, so the next check has it whatever the verdict on this release.
  checker->memory = memory.check_memory();
  auto host = updater::check_host(*checker);
  memory.remember(host, updater::wall_clock_now(), updater::report_update_decision);
  return updater::kept_release_standing(release, host);
}

}  // namespace

// The work runs as a background task. On each path that does not restart, `failed` is called on
// the main thread, with the release if it can be tried again and with nothing if it was deleted.
void install_kept_release_and_restart(const AppHandle& app, updater::KeptRelease release, KeptFailed failed,
                                      AskHostFirst ask_host_first) {
  spawn_background([app, release = std::move(release), failed = std::move(failed), ask_host_first] {
    if (ask_host_first == AskHostFirst::Yes) {
      auto standing = ask_host_about(*app, release);
      // Only a withdrawal stops the install; a host that gave no answer does not block it.
      if (standing.kind == updater::KeptReleaseStanding::Kind::Withdrawn) {
        updater::delete_kept_release(release);
        updater::report_update_decision("the release kept in " + release.folder.string() +
                                        " was deleted: " + standing.reason);
        app->run_on_main([failed] { failed(std::nullopt); });
        return;
      }
    }
    auto installed = updater::install_kept_release(release, running_program(*app));
    if (installed) restart_application(app);  // does not return
    // Reached only after a failed install, so `installed` holds an error here.
    updater::report_update_failure(installed.error().message());
    std::optional<updater::KeptRelease> still_kept;
    if (!installed.error().deleted) still_kept = release;
    app->run_on_main([failed, still_kept] { failed(still_kept); });
  });
}

// The sink owns the feed but holds the app weakly: it does not keep the app alive, and notices
// that come after the app is gone are dropped.
updater::NoticeSink update_bar_notices(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows) {
  auto feed = std::make_shared<BarFeed>(app, std::move(windows));
  return [weak = std::weak_ptr<App>(app), feed](updater::UpdateNotice notice) {
    if (auto app = weak.lock()) app->run_on_main([feed, notice = std::move(notice)] { feed->on(notice); });
  };
}

}  // namespace mv
