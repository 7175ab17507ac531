#pragma once
// Termination signals (SIGTERM, SIGHUP, SIGINT: a desktop logout or shutdown,
// a closed terminal, Ctrl+C) end the client the way closing its window does.

#include <memory>

#include "core/app_handle.hpp"

namespace mv::window {
class WindowRegistry;
}

namespace mv {

// Handles the three signals on the main loop from now on. The first one
// closes every window without asking the pages, so the window state is
// written, the web views are torn down as on a close, and the run loop ends
// with status 0. It also gives the signals back their default action, so
// that a second one ends the process at once should the shutdown hang. While
// a restart after an update is under way the signals are ignored: the restart
// ends this process itself and must not be cut short. Main thread.
void install_shutdown_signals(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows);

}  // namespace mv
