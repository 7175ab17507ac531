/*
 * Decides whether a page's call may run and hands it to the plugin command it names. The URL gives
 * the origin, then the invoke key is compared, then the permission authority is asked for grants,
 * and only then are plugin and command looked up. The key check comes before the resolver exists,
 * which is why a wrong key yields no answer while later refusals go through the resolver. The body
 * check repeats the origin, key and grant tests for transports that have seen just the headers, so
 * the two must change together.
 */
#include "bridge/dispatch.hpp"

#include <algorithm>
#include <cctype>
#include <exception>

#include <glib.h>

#include "bridge/local_scheme.hpp"

namespace mv::bridge {
namespace {

constexpr std::string_view kLocalHost = "localhost";

// A null pointer, as GLib returns for a URL without a host, becomes an empty string.
std::string lower(const char* s) {
  std::string out(s ? s : "");
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// A URL that does not parse counts as remote. The local scheme needs the host "localhost", while
// an application scheme is accepted with any host. The scheme is lowered before the comparison, so
// the entries of `app_schemes` must be lower case to match.
Origin origin_of(std::string_view url, const std::vector<std::string>& app_schemes) {
  std::string text(url);
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri) {
    std::string scheme = lower(g_uri_get_scheme(uri));
    if (scheme == kLocalScheme && lower(g_uri_get_host(uri)) == kLocalHost) return LocalOrigin{};
    if (std::find(app_schemes.begin(), app_schemes.end(), scheme) != app_schemes.end()) return LocalOrigin{};
  }
  return RemoteOrigin{text};
}

bool call_reads_body(const Dispatcher& dispatcher, const InvokeRequest& call, const std::string& window_label,
                     const std::string& webview_label) {
  const Origin origin = origin_of(call.url, dispatcher.app_schemes);
  // Local calls are settled before the key is looked at.
  if (std::holds_alternative<LocalOrigin>(origin)) return true;
  if (call.invoke_key != dispatcher.invoke_key || call.cmd == kChannelFetchCommand) return false;
  return dispatcher.authority->resolve_access(call.cmd, window_label, webview_label, origin).has_value();
}

CallOutcome on_message(const Dispatcher& dispatcher, InvokeRequest request, const std::string& window_label,
                       const std::string& webview_label, InvokeResponder responder) {
  const Origin origin = origin_of(request.url, dispatcher.app_schemes);
  if (request.invoke_key != dispatcher.invoke_key) {
    dispatcher.key_mismatches->refused(webview_label, request.invoke_key);
    return CallOutcome::WrongKey;
  }
  // Built while the request is still whole, since the request is moved into the invocation further
  // down.
  InvokeResolver resolver(std::move(responder), request.cmd, request.callback, request.error);
  auto grants = dispatcher.authority->resolve_access(request.cmd, window_label, webview_label, origin);

  const bool is_plugin = request.cmd.starts_with(kPluginPrefix);
  const bool is_local = std::holds_alternative<LocalOrigin>(origin);
  // A local call to a non-plugin command skips the permission check when there is no application
  // manifest; it then ends as "not found" below.
  const bool check_applies = is_plugin || !is_local || dispatcher.authority->has_app_manifest();
  if (check_applies && request.cmd != kChannelFetchCommand && !grants) {
    resolver.reject("Command " + request.cmd + " not allowed by ACL");
    return CallOutcome::Dispatched;
  }

  if (!is_plugin) {
    // The program defines no application commands of its own.
    resolver.reject("Command " + request.cmd + " not found");
    return CallOutcome::Dispatched;
  }
  std::string_view rest = std::string_view(request.cmd).substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  // "plugin:event|listen" gives "event" and "listen"; without a bar the whole rest is the plugin
  // name and the command is empty. Both are owned strings because `rest` points into the request,
  // which is moved away before the command is used.
  std::string plugin_name(rest.substr(0, bar));
  std::string command(bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1));

  auto plugin = dispatcher.plugins->find(plugin_name);
  if (!plugin) {
    resolver.reject("plugin " + plugin_name + " not found");
    return CallOutcome::Dispatched;
  }
  auto handler = plugin->commands.find(command);
  if (handler == plugin->commands.end()) {
    resolver.reject("Command " + command + " not found");
    return CallOutcome::Dispatched;
  }
  // Covers only what is thrown before the handler returns; work it leaves for later must answer
  // its own failures.
  try {
    handler->second(Invocation{
        .request = std::move(request),
        .command = command,
        .window_label = window_label,
        .webview_label = webview_label,
        .grants = grants.value_or(std::vector<CommandGrant>{}),
        .resolver = resolver,
    });
  } catch (const std::exception& e) {
    resolver.reject("Command " + command + " failed: " + e.what());
  } catch (...) {
    resolver.reject("Command " + command + " failed");
  }
  return CallOutcome::Dispatched;
}

}  // namespace mv::bridge
