#include "app/run.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app/after_first_load.hpp"
#include "app/context_thread.hpp"
#include "app/crash_reporting.hpp"
#include "app/data_directory_fallback.hpp"
#include "app/display_environment.hpp"
#include "app/fatal.hpp"
#include "app/kept_release_at_start.hpp"
#include "app/restart.hpp"
#include "app/run_loop.hpp"
#include "app/shutdown_signals.hpp"
#include "app/single_instance.hpp"
#include "app/theme_listener.hpp"
#include "app/update_offer.hpp"
#include "commands/page_bridge_parts.hpp"
#include "core/app_handle.hpp"
#include "core/invoke_key.hpp"
#include "core/process_exit.hpp"
#include "core/startup_trace.hpp"
#include "core/task_runtime.hpp"
#include "core/translation.hpp"
#include "updater/relaunch.hpp"
#include "updater/update_task.hpp"
#include "webview/page_bridge.hpp"
#include "webview/renderer_setup.hpp"
#include "webview/sandbox_setting.hpp"
#include "webview/webview.hpp"
#include "window/dialog_closer.hpp"
#include "window/player_input.hpp"
#include "window/view_hooks.hpp"
#include "window/window_factory.hpp"
#include "window/window_registry.hpp"

namespace mv {
namespace {

// The process arguments, captured before main() runs: glibc passes argc and
// argv to the functions of .init_array, so `run` needs no parameters.
int g_argc = 0;
char** g_argv = nullptr;
void capture_args(int argc, char** argv, char**) {
  g_argc = argc;
  g_argv = argv;
}
[[gnu::section(".init_array"), gnu::used]] void (*const g_capture_args)(int, char**, char**) = capture_args;

constexpr const char* kUpdaterPlugin = "updater";
// When the update check starts: this long after the main window's first
// page has loaded, or this long after the window was made when no load has
// finished by then.
constexpr std::chrono::seconds kUpdateCheckAfterLoad{2};
constexpr std::chrono::seconds kUpdateCheckWaitLimit{5};
// When the records of an earlier crash are looked at: once the game's page
// has loaded, so that a bar does not move the page while it starts.
constexpr std::chrono::seconds kCrashOfferAfterLoad{1};
// How often the crash handler's module list is checked for libraries loaded
// since it was read.
constexpr guint kModuleCheckSeconds = 10;

Context build_context_on_thread() {
  std::optional<Context> context;
  bool panicked = false;
  auto started = run_on_context_thread([&] {
    auto built = build_context();
    if (!built) {
      std::string report = "\nthread '" + current_thread_name() + "' panicked at " + __FILE__ + ":" +
                           std::to_string(__LINE__) + ":\n" + built.error() + "\n";
      std::fputs(report.c_str(), stderr);
      panicked = true;
      return;
    }
    context = std::move(*built);
  });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  if (panicked || !context) {
    std::fputs("the generated Kestrel `Context` panicked during creation\n", stderr);
    std::fflush(stderr);
    std::exit(kFatalStatus);
  }
  return std::move(*context);
}

// What the update task is given besides the application: whether the
// player has touched the game yet, and a release still kept at this start.
struct UpdateContext {
  std::shared_ptr<const std::atomic<bool>> player_gave_input;
  std::optional<updater::KeptRelease> kept;
  std::weak_ptr<window::WindowRegistry> windows;
};

// The setup hook: starts the update task on the background runtime and
// returns at once; nothing waits for the task. Inside a Flatpak the player's
// software centre updates the client, and a release downloaded here could not
// be installed: no check, no download and no line.
void setup_hook(const AppHandle& app, UpdateContext update) {
  if (app->launch().flatpak) return startup_mark("update check left to the software centre");
  AppHandle handle = app;
  updater::UpdateTaskInputs inputs{
      .app_name = handle->identity().name(),
      .current_version = handle->identity().version(),
      .settings = *handle->updater_settings(),
      .args = handle->launch().args,
      .appimage = handle->launch().appimage,
      .restart = [handle] { restart_application(handle); },
      .player_gave_input = [input = update.player_gave_input] { return input->load(); },
      .keep_folder = updater::kept_release_folder(handle->config().identifier),
      .kept = std::move(update.kept),
      .notify = update_bar_notices(handle, update.windows),
      .folders = update_folders(*handle),
  };
  spawn_background([inputs = std::move(inputs)]() mutable { updater::run_update_task(std::move(inputs)); });
}

void trace_first_load(webview::LoadEvents& loads) {
  loads.add_for_life([](WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED) startup_mark("load committed");
    if (event == WEBKIT_LOAD_FINISHED) startup_mark("load finished");
  });
}

// Records the game page's crashes from now on, and once its page has loaded
// offers the records of earlier crashes to the player.
void watch_for_crashes(const AppHandle& app, const std::shared_ptr<CrashReporting>& crash,
                       const std::shared_ptr<window::WindowRegistry>& windows, window::WindowRecord& main_window) {
  crash->watch_page(main_window);
  run_after_first_load(&main_window.webview->loads, kCrashOfferAfterLoad, kUpdateCheckWaitLimit,
                       [weak = std::weak_ptr<App>(app), crash, windows = std::weak_ptr(windows)] {
                         crash->refresh_modules();
                         if (auto app = weak.lock()) crash->offer(app, windows);
                       });
  g_timeout_add_seconds(
      kModuleCheckSeconds,
      [](gpointer data) noexcept -> gboolean {
        static_cast<CrashReporting*>(data)->refresh_modules();
        return G_SOURCE_CONTINUE;
      },
      crash.get());
}

// Opens the game's window and, once its page has loaded, starts the update
// task. A release still kept after a refused password is not asked for
// again at this start: it waits for the player like one that arrives once
// they have played.
void open_game(const AppHandle& app, const std::shared_ptr<window::WindowRegistry>& windows,
               std::optional<updater::KeptRelease> still_kept) {
  for (const auto& window : app->config().windows) {
    if (!window.create) continue;
    if (auto created = window::create_window(app, *windows, window); !created)
      fatal("Failed to setup app: " + created.error());
  }
  startup_mark("windows and web views made");
  app->assets().setup();
  auto input = std::make_shared<std::atomic<bool>>(still_kept.has_value());
  UpdateContext update{input, std::move(still_kept), windows};
  // The update check loads the system's certificates, OpenSSL and libcurl
  // and connects: started at once, that work and its memory land in the
  // middle of the page's start, on a machine that may have two processors,
  // and a game's page keeps busy for a moment after its load event (its
  // scripts, images and first frames). The check waits until the page has
  // loaded (or failed to) and a little more, or for the limit.
  window::WindowRecord* main_window = windows->find(std::string(kMainWindowLabel));
  if (!main_window || !main_window->webview || !main_window->webview->view) return setup_hook(app, std::move(update));
  window::watch_player_input(*main_window, [input] { *input = true; });
  if (auto crash = app->state<CrashReporting>()) watch_for_crashes(app, crash, windows, *main_window);
  trace_first_load(main_window->webview->loads);
  run_after_first_load(&main_window->webview->loads, kUpdateCheckAfterLoad, kUpdateCheckWaitLimit,
                       [weak = std::weak_ptr<App>(app), update = std::move(update)] {
                         if (auto app = weak.lock()) setup_hook(app, update);
                       });
}

void on_ready(const AppHandle& app, const std::shared_ptr<window::WindowRegistry>& windows) {
  startup_mark("run loop started");
  // A release kept from the last run is installed before the game's page is
  // requested.
  install_kept_release_first(app, [weak = std::weak_ptr<App>(app), windows](auto still_kept) {
    if (auto app = weak.lock()) open_game(app, windows, std::move(still_kept));
  });
}

}  // namespace

void run() {
  startup_mark("main entered");
  // 1. Before any other thread exists.
  webview::set_sandbox_variable_at_start();
  // The engine's renderer for this machine, while the environment is still
  // safe to change.
  webview::choose_renderer_at_start();
  startup_mark("sandbox variable, renderer choice");

  // 2. The invoke key (the page scripts are rendered with it by the bridge).
  auto key = generate_invoke_key();
  if (!key) fatal("failed to obtain random bytes for the invoke key: " + key.error());
  startup_mark("invoke key");

  // 3-5. The updater is the only plugin; its settings are read in step 7.
  Context context = build_context_on_thread();
  use_ephemeral_storage_where_needed(context.config);
  startup_mark("context (configuration, assets)");
  // A crash from here on leaves a record for the next start.
  auto crash_reporting = CrashReporting::arm(context);
  startup_mark("crash handler");
  // One client per data directory: a second start hands over and ends here.
  auto instance = SingleInstance::claim(context.config);
  startup_mark("single-instance lock and bus name");

  // 6. The application. The launch environment keeps the arguments as the
  // kernel passed them, before GTK removes its own options.
  LaunchEnvironment launch = LaunchEnvironment::capture(g_argc, g_argv);
  if (syscall(SYS_gettid) != getpid()) fatal("the run loop must be created on the main thread");
  GMainContext* main_context = g_main_context_default();
  if (!g_main_context_acquire(main_context)) std::exit(1);
  g_main_context_push_thread_default(main_context);

  int argc = g_argc;
  char** argv = g_argv;
  // The toolkit sets the player's locale; the client's own texts follow it.
  bind_translations(translations_folder());
  if (!gtk_init_check(&argc, &argv)) fatal("Failed to initialize gtk backend!: Failed to initialize GTK");
  export_display_environment();
  startup_mark("GTK initialised");

  auto app = std::make_shared<App>(std::move(context), std::move(*key), std::move(launch));
  app->attach_loop(main_context);
  if (crash_reporting) app->manage(crash_reporting);
  GtkApplication* gtk_app = create_gtk_application(app);
  // Windows find the application object through the default.
  g_application_set_default(G_APPLICATION(gtk_app));
  // The command groups, permission tables and web view attachments of the
  // page bridge, and the windows whose views they attach to.
  auto page = commands::install_page_bridge(app);
  startup_mark("application, page bridge");
  // What the web views ask of their windows reaches the registry once it exists.
  auto registry_slot = std::make_shared<std::weak_ptr<window::WindowRegistry>>();
  auto windows =
      window::WindowRegistry::create(app, {page.bridge->attachments(), page.events, window::view_hooks(registry_slot)});
  *registry_slot = windows;
  page.live->bind_windows(windows);
  if (instance) instance->attach(app, windows);
  install_shutdown_signals(app, windows);
  window::deliver_close_requests_past_dialogs(windows);
  startup_mark("window registry, signals");
  start_theme_listener([weak = std::weak_ptr<App>(app)](Theme theme) {
    if (auto app = weak.lock()) app->post(run_event::ThemeChanged{theme});
  });
  startup_mark("theme listener");

  // 7. Plugin initialisation.
  auto settings = parse_updater_settings(app->config().plugin_config(kUpdaterPlugin));
  if (!settings)
    fatal(std::string("error while running kestrel application: plugin `") + kUpdaterPlugin +
          "` failed to initialize: " + plugin_config_error(kUpdaterPlugin, settings.error()));
  app->set_updater_settings(std::move(*settings));
  startup_mark("updater settings");

  // 8. The run loop.
  g_application_activate(G_APPLICATION(gtk_app));
  if (g_application_get_is_remote(G_APPLICATION(gtk_app))) std::exit(0);
  int status = run_event_loop(app, gtk_app, [&] { on_ready(app, windows); });

  app->run_exit_handlers();
  app->close_queue();
  if (claim_relaunch(*app)) updater::relaunch_executable(app->launch());
  g_main_context_pop_thread_default(main_context);
  g_main_context_release(main_context);
  std::fflush(stderr);
  // The update task may be ending the process at the same moment (it
  // relaunches when the loop was already gone); only one exit runs.
  end_process(status);
}

}  // namespace mv
