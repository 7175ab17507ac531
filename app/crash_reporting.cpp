/*
 * Arming opens the crash folder, gives the crash handler its own descriptor of it and returns an
 * object that holds the folder and the version facts for the rest of the run. From then on a
 * terminated web process becomes a record in that folder, written from the view's signal. Earlier
 * records take another path: offer moves to the background runtime, decide picks one action there,
 * and whatever touches a window is posted back to the main loop. Answers given in the bar return
 * to the background for sending or deleting. Shared ownership keeps the object alive across these
 * hops.
 */
#include "app/crash_reporting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/data_directory.hpp"
#include "core/deployment.hpp"
#include "core/stderr_line.hpp"
#include "core/task_runtime.hpp"
#include "core/web_origin.hpp"
#include "crash/crash_handler.hpp"
#include "crash/report_settings.hpp"
#include "updater/bundle_kind.hpp"
#include "webview/webview.hpp"
#include "window/crash_bar.hpp"
#include "window/logic/crash_bar_state.hpp"

namespace mv {
namespace {

// Wall-clock seconds since the Unix epoch stay comparable from one run to the next, which a steady
// clock's do not; they go into record names and upload decisions.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Joins the numbers with dots: 3, 24 and 41 give "3.24.41".
std::string version_text(unsigned major, unsigned minor, unsigned micro) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

// The GTK and WebKitGTK getters report the libraries loaded at run time, which may be newer than
// the headers the client was compiled against.
crash::RecordFacts facts_of(const Context& context) {
  return {
      .version = context.identity.version().to_string(),
      .bundle = std::string(updater::bundle_kind_name(updater::bundle_kind()).value_or("none")),
      .gtk = version_text(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()),
      .webkitgtk = version_text(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()),
      .os = crash::read_os_release(),
  };
}

// An entry with an empty reason was removed too, but gets no line.
void report_removed(const std::vector<crash::Removed>& removed) {
  for (const auto& entry : removed)
    if (!entry.reason.empty()) write_stderr_line("crash report removed: " + entry.name + ": " + entry.reason);
}

// Null when the registry is gone or holds no main window. Callers look the window up inside the
// main-loop task that uses it, since it may close while background work runs.
window::WindowRecord* main_window(const std::weak_ptr<window::WindowRegistry>& windows) {
  auto registry = windows.lock();
  return registry ? registry->find(std::string(kMainWindowLabel)) : nullptr;
}

}  // namespace

// The folder path is made from the member, not from the parameter, which has been moved from by
// then; this needs data_directory_ declared before folder_path_.
CrashReporting::CrashReporting(std::string data_directory, UniqueFd folder, crash::RecordFacts facts)
    : data_directory_(std::move(data_directory)),
      folder_path_(crash::crash_folder_path(data_directory_)),
      folder_(std::move(folder)),
      facts_(std::move(facts)) {}

std::shared_ptr<CrashReporting> CrashReporting::arm(const Context& context) {
  const WindowConfig* game = nullptr;
  for (const auto& window : context.config.windows)
    if (window.create && window.label == kMainWindowLabel) game = &window;
  // Without a main window opened at start there is no game page to watch and no folder to choose.
  if (!game) return nullptr;
  auto data_directory = window_data_directory(context.config.identifier, *game);
  if (!data_directory) return nullptr;
  const std::string folder_path = crash::crash_folder_path(*data_directory);
  auto folder = crash::open_crash_folder(folder_path);
  if (!folder) {
    write_stderr_line("crash reports are off: cannot use " + folder_path + ": " + folder.error());
    return nullptr;
  }
  // The handler owns a duplicate, so its descriptor does not depend on the lifetime of folder_.
  // Close-on-exec keeps it out of programs started later.
  UniqueFd handler_folder(::fcntl(folder->get(), F_DUPFD_CLOEXEC, 0));
  auto facts = facts_of(context);
  auto installed = crash::install_crash_handler(std::move(handler_folder), crash::facts_members(facts));
  // A failed installation costs a line and no more: the object is still returned, so page ends are
  // recorded and earlier records offered.
  if (!installed) write_stderr_line("crash reports are off: the crash handler was not installed: " + installed.error());
  report_removed(crash::prune_crash_folder(folder->get(), crash::crash_record_budget()));
  return std::make_shared<CrashReporting>(*data_directory, std::move(*folder), std::move(facts));
}

void CrashReporting::refresh_modules() { crash::refresh_crash_modules(); }

// --- the game page's web process ---

void CrashReporting::watch_page(window::WindowRecord& record) {
  if (!record.webview || !record.webview->view) return;
  // The signal carries a raw pointer, so this object must outlive the connection, which the web
  // view's record holds.
  record.webview->connections.emplace_back(record.webview->view, "web-process-terminated", G_CALLBACK(on_terminated),
                                           this);
}

void CrashReporting::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer self) noexcept {
  at_c_boundary("crash_reporting on_terminated",
                [&] { static_cast<CrashReporting*>(self)->on_page_ended(reason, webkit_web_view_get_uri(view)); });
}

void CrashReporting::on_page_ended(WebKitWebProcessTerminationReason reason, const char* uri) {
  // The client ended it itself: no crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // Counted after the early return, so ends the client asked for use up no number; the first
  // recorded end is 1.
  ++page_ends_;
  const auto end =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? crash::PageEnd::MemoryLimit : crash::PageEnd::Crashed;
  // Only the game's own origin is named; another site the view showed is
  // none of the record's business.
  const auto origin = uri ? web_origin(uri) : std::nullopt;
  // The origins must match exactly; a missing address, one without an origin or another site all
  // give an empty name.
  const std::string named = origin && *origin == game_origin() ? *origin : std::string();
  const auto uptime =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
  const std::string text = crash::page_record(facts_, end, named, page_ends_, static_cast<std::uint64_t>(uptime));
  // The count separates two ends within one second: the second end at 1700000000 in process 4242
  // gives 1700000000-4242-2 between prefix and suffix.
  const std::string name = std::string(crash::kPagePrefix) + std::to_string(now_seconds()) + "-" +
                           std::to_string(::getpid()) + "-" + std::to_string(page_ends_) +
                           std::string(crash::kRecordSuffix);
  if (auto written = crash::write_crash_record(folder_.get(), name, text); !written)
    return write_stderr_line("crash report not written: " + written.error());
  // Room stays for the record of a crash of the client itself.
  report_removed(crash::prune_crash_folder(folder_.get(), crash::crash_record_budget()));
}

// --- at the start after a crash ---

crash::ReportingSettings CrashReporting::settings(const App& app) const {
  // Uploads use the updater's transport settings, or default ones while no updater settings are
  // set.
  return {
      .data_directory = data_directory_,
      .endpoint = std::string(deployment::crash_endpoint()),
      .transport = app.updater_settings() ? app.updater_settings()->transport : TransportSettings{},
  };
}

void CrashReporting::offer(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows) {
  spawn_background([self = shared_from_this(), app, windows = std::move(windows)] { self->decide(app, windows); });
}

// Blocks during the upload, so callers run it on the background runtime. One reading of the clock
// serves both the upload and the description of its outcome.
void CrashReporting::send(const crash::ReportingSettings& settings, const crash::PendingReports& pending) {
  const auto now = now_seconds();
  const auto outcome = crash::send_reports(settings, folder_.get(), pending, now);
  write_stderr_line("crash report upload: " + outcome.describe(now));
}

void CrashReporting::decide(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows) {
  const auto settings = this->settings(*app);
  std::vector<crash::Removed> refused;
  // The game's page may have stopped in this session already, before the
  // offer: that record waits for the next start, as the player is told.
  auto decision =
      crash::decide_at_start(settings, folder_path_, folder_.get(), now_seconds(), &refused, long(::getpid()));
  report_removed(refused);
  // Taken now because pending is moved out of the decision further down.
  const std::string heading = window::crash_heading(decision.pending.client_crashed);
  auto self = shared_from_this();
  // "Stop sending" takes back the player's standing answer.
  auto show_sent = [self, app, windows, heading] {
    app->run_on_main([self, windows, heading] {
      if (auto* record = main_window(windows))
        window::show_crash_sent(*record, heading, [self] {
          if (auto stopped = crash::set_always_send(self->data_directory_, false); !stopped)
            write_stderr_line("crash reports: cannot take back \"Always send\": " + stopped.error());
          else
            write_stderr_line("crash reports: sent only when the player agrees, from now on");
        });
    });
  };
  // Ask alone continues below the switch; the other actions end here.
  switch (decision.action) {
    case crash::StartAction::Nothing:
      return;
    case crash::StartAction::KeepOnly:
      return write_stderr_line("crash reports kept, never sent: this build has no crash endpoint (" +
                               std::to_string(decision.pending.records.size()) + " records)");
    case crash::StartAction::Hold:
      write_stderr_line("crash reports kept: the next upload is allowed in " + std::to_string(decision.wait_seconds) +
                        " s");
      // The bar appears during the wait just for players with a standing "Always send"; others are
      // asked at a later start.
      if (crash::always_send(data_directory_)) show_sent();
      return;
    case crash::StartAction::SendAsked:
      // Already on the background runtime, so the upload runs here and ends before the bar is
      // posted.
      send(settings, decision.pending);
      return show_sent();
    case crash::StartAction::Ask:
      break;
  }
  // One immutable copy serves the bar's text and whichever answer is given, and lives as long as
  // the last callback holding it.
  auto pending = std::make_shared<const crash::PendingReports>(std::move(decision.pending));
  auto send_later = [self, settings, pending] {
    spawn_background([self, settings, pending] { self->send(settings, *pending); });
  };
  window::CrashAnswers answers{
      .send = send_later,
      .dont_send =
          [self, pending] {
            spawn_background([self, pending] {
              crash::refuse_reports(self->folder_.get(), *pending);
              write_stderr_line("crash reports deleted unsent, as the player chose");
            });
          },
      .always_send =
          [self, send_later] {
            // The choice is stored before the upload starts; if storing fails, these reports still
            // go, as the player just agreed to that.
            if (auto kept = crash::set_always_send(self->data_directory_, true); !kept)
              write_stderr_line("crash reports: cannot keep \"Always send\": " + kept.error());
            send_later();
          },
  };
  app->run_on_main([windows, heading, pending, answers = std::move(answers)] {
    if (auto* record = main_window(windows)) window::show_crash_question(*record, heading, pending->body, answers);
  });
}

}  // namespace mv
