/*
 * Turns script templates into the ordered list of scripts for one web view. PageScripts holds the
 * invoke script, and for_webview combines it with the settings of a window and the plugins'
 * scripts by calling webview_init_scripts. Plain values go into the templates as JSON, while
 * pieces that are themselves script code go in as RawText.
 */
#include "bridge/page_scripts.hpp"

#include "bridge/dispatch.hpp"
#include "bridge/script_sources.hpp"
#include "bridge/template.hpp"

namespace mv::bridge {
namespace {

namespace src = script_sources;
using nlohmann::json;

// The immediately called function gives each script its own scope, so a var or function declared
// in one does not become a page global or clash with another script.
std::string wrap_in_function(std::string_view script) { return "(function () { " + std::string(script) + " })();"; }

}  // namespace

// The message function is code and is inserted raw. The key is passed as JSON, which makes it a
// quoted string literal in the script.
std::string render_invoke_script(std::string_view invoke_key) {
  return render_template(src::invoke, {
                                          {"process_ipc_message_fn", RawText{std::string(src::process_ipc_message)}},
                                          {"os_name", json(kOsName)},
                                          {"fetch_channel_data_command", json(kChannelFetchCommand)},
                                          {"invoke_key", json(invoke_key)},
                                      });
}

std::vector<PluginScript> builtin_plugin_scripts() {
  return {
      {"path", render_template(src::plugin_path, {{"sep", json("/")}, {"delimiter", json(":")}})},
      {"event", render_template(src::plugin_event, {{"listeners_object_name", json(kListenersObjectName)}})},
      {"window", render_template(src::plugin_window, {{"os_name", json(kOsName)}})},
  };
}

// Renders the whole built-in list to pick one entry, so a caller that needs several should take
// builtin_plugin_scripts once.
std::string builtin_plugin_script(std::string_view plugin) {
  // The temporary vector lives until the loop ends, and the returned script is moved out of it.
  for (auto& entry : builtin_plugin_scripts())
    if (entry.plugin == plugin) return std::move(entry.script);
  return {};
}

// Works from the inside out: the four fragments are rendered first and then placed into the outer
// template. They must go in as RawText, because as JSON they would become string literals instead
// of running. With freeze_prototype off, its slot is filled with empty text.
std::string render_initialization_script(const SecuritySettings& security, bool use_https_scheme) {
  std::string pattern = render_template(src::pattern, {{"pattern", json{{"pattern", security.pattern}}}});
  std::string ipc = render_template(src::ipc_pattern, {{"isolation_origin", json("")}});
  std::string core = render_template(src::core, {
                                                    {"os_name", json(kOsName)},
                                                    {"protocol_scheme", json(use_https_scheme ? "https" : "http")},
                                                });
  std::string events =
      render_template(src::event_initialization, {
                                                     {"listeners_object_name", json(kListenersObjectName)},
                                                     {"listeners_function_name", json(kListenersFunctionName)},
                                                 });
  return render_template(
      src::initialization,
      {
          {"freeze_prototype", RawText{security.freeze_prototype ? std::string(src::freeze_prototype) : std::string()}},
          {"pattern_script", RawText{std::move(pattern)}},
          {"ipc_script", RawText{std::move(ipc)}},
          {"core_script", RawText{std::move(core)}},
          {"event_initialization_script", RawText{std::move(events)}},
      });
}

// Takes the invoke script ready-made, since it is the same for every web view, and renders the
// parts that depend on the labels and settings. The order of the push_back calls is the injection
// order, so moving one changes what later scripts find already set up.
std::vector<InitScript> webview_init_scripts(const std::string& invoke_script, const WebviewScriptInputs& inputs) {
  std::vector<InitScript> scripts;
  scripts.push_back({std::string(src::bootstrap)});
  scripts.push_back({invoke_script});
  scripts.push_back({render_template(src::metadata, {
                                                        {"window_label", json(inputs.window_label)},
                                                        {"webview_label", json(inputs.webview_label)},
                                                    })});
  // Stands in when the inputs carry no security settings, so the null default of that pointer is
  // allowed.
  SecuritySettings defaults;
  scripts.push_back(
      {render_initialization_script(inputs.security ? *inputs.security : defaults, inputs.use_https_scheme)});
  for (const auto& plugin : inputs.plugin_scripts) scripts.push_back({wrap_in_function(plugin)});
  // These go in as they are, without the function wrapper, and keep their own main_frame_only
  // value. The entries built here from text alone get the default, true.
  for (const auto& own : inputs.webview_scripts) scripts.push_back(own);
  if (inputs.zoom_hotkeys_enabled) scripts.push_back({std::string(src::zoom)});
  return scripts;
}

std::vector<InitScript> PageScripts::for_webview(const SecuritySettings& security, const WindowConfig& window,
                                                 const std::string& webview_label,
                                                 std::vector<std::string> plugin_scripts) const {
  // The inputs borrow `security` by pointer only for this call; the returned scripts hold their
  // own text. The list of the web view's own scripts is left empty here, so the result has none.
  return webview_init_scripts(invoke_script_, {
                                                  .window_label = window.label,
                                                  .webview_label = webview_label,
                                                  .security = &security,
                                                  .use_https_scheme = window.use_https_scheme,
                                                  .zoom_hotkeys_enabled = window.zoom_hotkeys_enabled,
                                                  .plugin_scripts = std::move(plugin_scripts),
                                                  .webview_scripts = {},
                                              });
}

}  // namespace mv::bridge
