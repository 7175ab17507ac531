#pragma once
// Dispatch of a parsed call: origin kind, invoke key, permission check and
// hand-over to the plugin that owns the command.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/permissions.hpp"
#include "bridge/plugin_store.hpp"

namespace mv::bridge {

inline constexpr std::string_view kPluginPrefix = "plugin:";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__KESTREL_CHANNEL__|fetch";

// What dispatch needs for every call; shared by all web views.
struct Dispatcher {
  std::string invoke_key;
  std::shared_ptr<const PermissionAuthority> authority;
  std::shared_ptr<const PluginStore> plugins;
  // URI schemes the application registered for its own content (none here).
  std::vector<std::string> app_schemes;
};

// Where a call comes from, by the URL it carries.
Origin origin_of(std::string_view url, const std::vector<std::string>& app_schemes);

// Runs one call from the web view `webview_label` of the window
// `window_label`. Every call is answered through `responder` exactly once,
// except a call with the wrong invoke key, which is dropped.
void on_message(const Dispatcher& dispatcher, InvokeRequest request, const std::string& window_label,
                const std::string& webview_label, InvokeResponder responder);

}  // namespace mv::bridge
