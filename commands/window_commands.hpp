#pragma once
// The window plugin: getters answer from the tracked state of the window and
// from GDK; the only command that changes anything toggles maximisation.

#include "bridge/plugin_store.hpp"
#include "core/app_handle.hpp"

namespace mv::commands {

bridge::Plugin window_plugin(const AppHandle& app);

}  // namespace mv::commands
