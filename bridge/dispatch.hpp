#pragma once
// Dispatch of a parsed call: origin kind, invoke key, permission check and
// hand-over to the plugin that owns the command.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/key_mismatch_log.hpp"
#include "bridge/command_grants.hpp"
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
  // Where calls with a wrong invoke key are noted.
  std::shared_ptr<KeyMismatchLog> key_mismatches = std::make_shared<KeyMismatchLog>();
};

// What became of a call handed to `on_message`.
enum class CallOutcome {
  // Handed to its command or refused with an answer through the responder.
  Dispatched,
  // Refused for its invoke key: noted in the dispatcher's log, nothing ran
  // and the responder was dropped. The transport ends the call without an
  // answer, so the page learns nothing it did not send.
  WrongKey,
};

// Where a call comes from, by the URL it carries.
Origin origin_of(std::string_view url, const std::vector<std::string>& app_schemes);

// Whether dispatch can hand the call (read from its headers) to a command
// together with its body. A call from a remote origin is refused whatever
// its body holds when its key is wrong or the permission tables grant the
// origin nothing for its command, and the channel-data fetch reads only its
// header: a transport leaves the bodies of those calls unread, since a page
// chooses what it sends and the engine cannot read every body safely.
bool call_reads_body(const Dispatcher& dispatcher, const InvokeRequest& call, const std::string& window_label,
                     const std::string& webview_label);

// Runs one call from the web view `webview_label` of the window
// `window_label`. Every call is answered through `responder` exactly once,
// except a call with the wrong invoke key. A command handler that throws
// answers with an error.
CallOutcome on_message(const Dispatcher& dispatcher, InvokeRequest request, const std::string& window_label,
                       const std::string& webview_label, InvokeResponder responder);

}  // namespace mv::bridge
