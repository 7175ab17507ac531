#pragma once
// The update as the player sees it in the game's window: the bar with a
// download's progress and a release that is ready, and what "Restart now"
// does.

#include <memory>

#include "core/app_handle.hpp"
#include "updater/kept_release.hpp"
#include "updater/update_notice.hpp"
#include "window/window_registry.hpp"

namespace mv {

// What installing a release needs of this running program.
updater::RunningProgram running_program(const App& app);

// Where the update task's notices go: the bar of the main window, changed on
// the main thread. A download's progress shows once it has run for 2
// seconds. "Restart now" verifies the kept release again, installs it
// (asking for the password where the package kind needs it) and restarts;
// when that fails, one line says why and a release still kept is offered
// again. The sink may be called on any thread.
updater::NoticeSink update_bar_notices(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows);

}  // namespace mv
