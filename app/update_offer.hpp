#pragma once
// The update as the player sees it in the game's window: the bar with a
// download's progress and a release that is ready, and what "Restart now"
// does.

#include <functional>
#include <memory>
#include <optional>

#include "core/app_handle.hpp"
#include "updater/kept_release.hpp"
#include "updater/update_memory.hpp"
#include "updater/update_notice.hpp"
#include "window/window_registry.hpp"

namespace mv {

// What installing a release needs of this running program.
updater::RunningProgram running_program(const App& app);

// Where the updater keeps the install's seed (the main window's data
// directory) and the last manifest and check schedule (beside the kept
// release).
updater::UpdateFolders update_folders(const App& app);

// Installs the kept release on the background runtime (verifying it again,
// asking for the password where the package kind needs it) and restarts
// into it. When that fails, one line says why, and `failed` runs on the main
// thread with the release while it is still kept.
// With `ask_host_first` (at start) the update host is asked again first,
// for at most 3 s: a release it no longer offers to this install is deleted
// with one line and `failed` runs without it; no answer installs it.
using KeptFailed = std::function<void(std::optional<updater::KeptRelease> still_kept)>;
enum class AskHostFirst : bool { No, Yes };
void install_kept_release_and_restart(const AppHandle& app, updater::KeptRelease release, KeptFailed failed,
                                      AskHostFirst ask_host_first = AskHostFirst::No);

// Where the update task's notices go: the bar of the main window, changed on
// the main thread. A download's progress shows once it has run for 2
// seconds. "Restart now" verifies the kept release again, installs it
// (asking for the password where the package kind needs it) and restarts;
// when that fails, one line says why and a release still kept is offered
// again. The sink may be called on any thread.
updater::NoticeSink update_bar_notices(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows);

}  // namespace mv
