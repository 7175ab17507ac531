#include "commands/page_bridge_parts.hpp"

#include "bridge/channels.hpp"
#include "bridge/page_scripts.hpp"
#include "commands/builtin_plugins.hpp"

namespace mv::commands {
namespace {

std::vector<webview::UserScript> user_scripts(const AppHandle& app, const bridge::PageScripts& scripts,
                                              const std::string& label) {
  WindowConfig fallback;
  fallback.label = label;
  const WindowConfig* window = &fallback;
  for (const auto& configured : app->config().windows)
    if (configured.label == label) window = &configured;
  auto bridge = app->state<webview::PageBridge>();
  std::vector<std::string> plugin_scripts = bridge ? bridge->plugins()->page_scripts() : std::vector<std::string>{};
  std::vector<webview::UserScript> out;
  for (auto& script : scripts.for_webview(app->config().security, *window, label, std::move(plugin_scripts)))
    out.push_back({std::move(script.text), script.main_frame_only});
  return out;
}

}  // namespace

webview::PageBridge::Parts page_bridge_parts(const AppHandle& app) {
  auto scripts = std::make_shared<const bridge::PageScripts>(app->invoke_key());
  app->manage<const bridge::PageScripts>(scripts);
  bridge::PluginFactory builtin = builtin_plugin_factory(app);
  std::weak_ptr<App> weak = app;
  return {
      .user_scripts =
          [weak, scripts](const std::string& label) {
            auto app = weak.lock();
            return app ? user_scripts(app, *scripts, label) : std::vector<webview::UserScript>{};
          },
      .channels = std::make_shared<bridge::ChannelCallbacks>(),
      .plugins =
          [weak, builtin](std::string_view name) {
            auto app = weak.lock();
            if (app && name == bridge::kUpdaterPlugin) return updater_plugin(app);
            return builtin(name);
          },
      .page_load = {},
  };
}

}  // namespace mv::commands
