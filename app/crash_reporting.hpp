#pragma once
// Crash reports in the running client: the handler armed at start-up, the
// record of a game page whose web process ended, and at the start after a
// crash the bar beside the game that asks before anything is sent (or says
// that reports go without asking, while the player's "Always send" holds).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "core/app_handle.hpp"
#include "core/unique_fd.hpp"
#include "crash/crash_reports.hpp"
#include "crash/record_format.hpp"
#include "window/window_record.hpp"
#include "window/window_registry.hpp"

namespace mv {

class CrashReporting : public std::enable_shared_from_this<CrashReporting> {
 public:
  // Opens the crash folder in the data directory of the game's window,
  // keeps it within its limits with room for one more record, and installs
  // the crash handler. None when the window keeps no data directory (the
  // records would have nowhere to go) or the folder cannot be used (one
  // line says why). Main thread, before GTK and before other threads.
  static std::shared_ptr<CrashReporting> arm(const Context& context);

  CrashReporting(const CrashReporting&) = delete;
  CrashReporting& operator=(const CrashReporting&) = delete;

  // Records every end of the web process of `record`'s view that the client
  // did not ask for (a crash, the memory limit), for as long as the view
  // lives. Main thread.
  void watch_page(window::WindowRecord& record);

  // Reads the records left by earlier runs on the background runtime and
  // asks the player about them in the main window, or sends them when the
  // player always agreed. Main thread; returns at once.
  void offer(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows);

  // Reads the module list again when it changed (a library loaded later,
  // such as the updater's). Main thread.
  void refresh_modules();

  CrashReporting(std::string data_directory, UniqueFd folder, crash::RecordFacts facts);

 private:
  void on_page_ended(WebKitWebProcessTerminationReason reason, const char* uri);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) noexcept;
  crash::ReportingSettings settings(const App& app) const;
  void decide(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows);
  void send(const crash::ReportingSettings& settings, const crash::PendingReports& pending);

  std::string data_directory_;
  std::string folder_path_;
  UniqueFd folder_;
  crash::RecordFacts facts_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  unsigned page_ends_ = 0;
};

}  // namespace mv
