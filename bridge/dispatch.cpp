#include "bridge/dispatch.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include <glib.h>

#include "bridge/local_scheme.hpp"

namespace mv::bridge {
namespace {

constexpr std::string_view kLocalHost = "localhost";
// How much of a wrong key the standard-error line shows.
constexpr std::size_t kShownKeyChars = 32;

std::string lower(const char* s) {
  std::string out(s ? s : "");
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The wrong key as one printable line: pages choose what they send, and the
// text must not carry terminal control sequences.
std::string printable_excerpt(std::string_view received) {
  std::string out;
  for (char c : received.substr(0, kShownKeyChars)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (received.size() > kShownKeyChars) out += "...";
  return out;
}

void report_key_mismatch(std::string_view received) {
  // The expected key is this process's secret and is never printed.
  std::string line = "__KESTREL_INVOKE_KEY__ mismatch: received " + printable_excerpt(received) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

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
  if (std::holds_alternative<LocalOrigin>(origin)) return true;
  if (call.invoke_key != dispatcher.invoke_key || call.cmd == kChannelFetchCommand) return false;
  return dispatcher.authority->resolve_access(call.cmd, window_label, webview_label, origin).has_value();
}

void on_message(const Dispatcher& dispatcher, InvokeRequest request, const std::string& window_label,
                const std::string& webview_label, InvokeResponder responder) {
  const Origin origin = origin_of(request.url, dispatcher.app_schemes);
  if (request.invoke_key != dispatcher.invoke_key) {
    report_key_mismatch(request.invoke_key);
    return;
  }
  InvokeResolver resolver(std::move(responder), request.cmd, request.callback, request.error);
  auto grants = dispatcher.authority->resolve_access(request.cmd, window_label, webview_label, origin);

  const bool is_plugin = request.cmd.starts_with(kPluginPrefix);
  const bool is_local = std::holds_alternative<LocalOrigin>(origin);
  const bool check_applies = is_plugin || !is_local || dispatcher.authority->has_app_manifest();
  if (check_applies && request.cmd != kChannelFetchCommand && !grants) {
    resolver.reject("Command " + request.cmd + " not allowed by ACL");
    return;
  }

  if (!is_plugin) {
    // The program defines no application commands of its own.
    resolver.reject("Command " + request.cmd + " not found");
    return;
  }
  std::string_view rest = std::string_view(request.cmd).substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  std::string plugin_name(rest.substr(0, bar));
  std::string command(bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1));

  auto plugin = dispatcher.plugins->find(plugin_name);
  if (!plugin) {
    resolver.reject("plugin " + plugin_name + " not found");
    return;
  }
  auto handler = plugin->commands.find(command);
  if (handler == plugin->commands.end()) {
    resolver.reject("Command " + command + " not found");
    return;
  }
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
}

}  // namespace mv::bridge
