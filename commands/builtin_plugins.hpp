#pragma once
// The built-in command groups: what each command of the core plugins does,
// and the application state they share (events, resources).

#include <memory>

#include "bridge/event_hub.hpp"
#include "bridge/plugin_store.hpp"
#include "bridge/resource_table.hpp"
#include "core/app_handle.hpp"

namespace mv::commands {

// The rejection of every menu command.
inline constexpr std::string_view kMenusUnavailable = "menus are not available in this client";
// The rejection of the developer-tools toggle: this build has no inspector.
inline constexpr std::string_view kDevtoolsUnavailable = "developer tools are not available in this client";
// The version of the page bridge that "kestrel_version" reports.
inline constexpr std::string_view kKestrelVersion = "2.0.0";

// The event hub of the application, created on first use together with the
// page event sink through which window and drag-and-drop events reach pages.
std::shared_ptr<bridge::EventHub> event_hub(const AppHandle& app);
// The resources pages hold (images), released at exit.
std::shared_ptr<bridge::ResourceTable> resource_table(const AppHandle& app);

// Supplies each built-in group ("path", "event", "window", "webview", "app",
// "resources", "image", "menu", and the channel group) with its commands and
// page script.
bridge::PluginFactory builtin_plugin_factory(const AppHandle& app);

// The updater plugin, registered under "updater": "check" answers null or
// the offered release as a resource; "download" streams progress events over
// a channel; "install" installs the downloaded, verified release.
bridge::Plugin updater_plugin(const AppHandle& app);

}  // namespace mv::commands
