#include "commands/page_bridge_parts.hpp"

#include "bridge/channels.hpp"
#include "bridge/page_scripts.hpp"
#include "commands/command_table.hpp"
#include "window/page_event_sink.hpp"

namespace mv::commands {
namespace {

using nlohmann::json;

// Window and drag-and-drop events concern the window and its web view,
// which share one label here; a listener on either hears them.
bridge::EventTarget labelled(const std::string& label) { return {bridge::EventTarget::Kind::AnyLabel, label}; }

// The application's event hub, and the sink through which window events
// reach the pages listening on it. The application owns both.
std::shared_ptr<bridge::EventHub> make_event_hub(const AppHandle& app, std::shared_ptr<const LiveObjects> live) {
  auto hub = std::make_shared<bridge::EventHub>(
      [live](const std::string& webview, std::string script) { live->evaluate(webview, std::move(script)); });
  app->manage<bridge::EventHub>(hub);
  std::weak_ptr<bridge::EventHub> weak = hub;
  app->manage<window::PageEventSink>(std::make_shared<window::PageEventSink>(window::PageEventSink{
      .emit =
          [weak](const std::string& label, const std::string& event, const json& payload) {
            if (auto hub = weak.lock()) (void)hub->emit_event(event, payload, labelled(label));
          },
      .has_listener =
          [weak](const std::string& label, const std::string& event) {
            auto hub = weak.lock();
            return hub && hub->has_listener(event, labelled(label));
          },
  }));
  return hub;
}

std::shared_ptr<bridge::ResourceTable> make_resource_table(const AppHandle& app) {
  auto table = std::make_shared<bridge::ResourceTable>();
  app->manage<bridge::ResourceTable>(table);
  // Resources held on behalf of pages are released when the loop has ended.
  app->on_exit([table] { table->clear(); });
  return table;
}

std::vector<window::UserScript> user_scripts(const AppConfig& config, const bridge::PageScripts& scripts,
                                             const LiveObjects& live, const std::string& label) {
  WindowConfig fallback;
  fallback.label = label;
  const WindowConfig* window = &fallback;
  for (const auto& configured : config.windows)
    if (configured.label == label) window = &configured;
  std::vector<window::UserScript> out;
  for (auto& script : scripts.for_webview(config.security, *window, label, live.plugin_page_scripts()))
    out.push_back({std::move(script.text), script.main_frame_only});
  return out;
}

}  // namespace

std::shared_ptr<window::PageBridge> install_page_bridge(const AppHandle& app) {
  auto scripts = std::make_shared<const bridge::PageScripts>(app->invoke_key());
  app->manage<const bridge::PageScripts>(scripts);
  // The window table is created here rather than with the first window, so
  // that the commands hold it from the start instead of looking it up.
  auto live = std::make_shared<LiveObjects>(app, window::WindowRegistry::of(app));
  CommandContext context{
      .identifier = app->config().identifier,
      .product_name = app->config().product_name,
      .identity = app->identity(),
      .launch = app->launch(),
      .events = make_event_hub(app, live),
      .resources = make_resource_table(app),
      .live = live,
  };
  window::PageBridge::Parts parts{
      .user_scripts =
          [config = std::make_shared<const AppConfig>(app->config()), scripts, live](const std::string& label) {
            if (!live->running()) return std::vector<window::UserScript>{};
            return user_scripts(*config, *scripts, *live, label);
          },
      .channels = std::make_shared<bridge::ChannelCallbacks>(),
      .plugins = plugin_factory(std::move(context)),
      .page_load = {},
      .authority = permission_authority(),
  };
  auto bridge = window::PageBridge::install(app, std::move(parts));
  live->bind_page_bridge(bridge);
  return bridge;
}

}  // namespace mv::commands
