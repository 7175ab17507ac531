#pragma once
// The bridge scripts every page receives: the invoke script, rendered once per
// process with the invoke key, and the per-web-view list in injection order.

#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"

namespace mv::bridge {

// Names of the page-side event registry (object) and delivery function.
inline constexpr std::string_view kListenersObjectName = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunctionName = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kOsName = "linux";

// One user script for a web view.
struct InitScript {
  std::string text;
  bool main_frame_only = true;
};

// The invoke script with the process's invoke key as a local constant.
std::string render_invoke_script(std::string_view invoke_key);

// A plugin's own page script, injected wrapped in a function.
struct PluginScript {
  std::string plugin;
  std::string script;
};

// The page scripts of the built-in plugins that have one, in their
// registration order: path, event, window.
std::vector<PluginScript> builtin_plugin_scripts();
// The page script of one built-in plugin; empty when it has none.
std::string builtin_plugin_script(std::string_view plugin);

// What one web view's scripts depend on.
struct WebviewScriptInputs {
  std::string window_label;
  std::string webview_label;
  const SecuritySettings* security = nullptr;
  bool use_https_scheme = false;
  bool zoom_hotkeys_enabled = false;
  // The registered plugins' page scripts, in registration order.
  std::vector<std::string> plugin_scripts;
  // The web view's own initialisation scripts from its configuration.
  std::vector<InitScript> webview_scripts;
};

// The initialisation script: prototype freeze, pattern, IPC pattern, core and
// event initialisation, in one function body.
std::string render_initialization_script(const SecuritySettings& security, bool use_https_scheme);

// Every script of one web view in injection order: bootstrap, invoke,
// metadata, initialisation, plugin scripts, the web view's own scripts and,
// when enabled, the zoom hotkeys.
std::vector<InitScript> webview_init_scripts(const std::string& invoke_script, const WebviewScriptInputs& inputs);

// The page scripts of the process, kept with the application state.
class PageScripts {
 public:
  explicit PageScripts(std::string_view invoke_key) : invoke_script_(render_invoke_script(invoke_key)) {}

  const std::string& invoke_script() const { return invoke_script_; }

  // The list for a web view built from `window` in an application configured
  // with `security`, with the registered plugins' page scripts.
  std::vector<InitScript> for_webview(const SecuritySettings& security, const WindowConfig& window,
                                      const std::string& webview_label, std::vector<std::string> plugin_scripts) const;

 private:
  std::string invoke_script_;
};

}  // namespace mv::bridge
