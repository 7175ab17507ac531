#include "commands/page_bridge_parts.hpp"

#include "bridge/channels.hpp"
#include "bridge/page_scripts.hpp"
#include "commands/command_table.hpp"
#include "webview/page_event_sink.hpp"

namespace mv::commands {
namespace {

using nlohmann::json;

// Window and drag-and-drop events concern the window and its web view,
// which share one label here; a listener on either hears them.
bridge::EventTarget labelled(const std::string& label) { return {bridge::EventTarget::Kind::AnyLabel, label}; }

// The application's event hub; the application owns it.
std::shared_ptr<bridge::EventHub> make_event_hub(const AppHandle& app, std::shared_ptr<const LiveObjects> live) {
  auto hub = std::make_shared<bridge::EventHub>(
      [live](const std::string& webview, std::string script) { live->evaluate(webview, std::move(script)); });
  app->manage<bridge::EventHub>(hub);
  return hub;
}

// The sink through which window events reach the pages listening on the hub.
std::shared_ptr<const webview::PageEventSink> page_event_sink(std::weak_ptr<bridge::EventHub> weak) {
  return std::make_shared<const webview::PageEventSink>(webview::PageEventSink{
      .emit =
          [weak](const std::string& label, const std::string& event, const json& payload) {
            if (auto hub = weak.lock()) (void)hub->emit_event(event, payload, labelled(label));
          },
      .has_listener =
          [weak](const std::string& label, const std::string& event) {
            auto hub = weak.lock();
            return hub && hub->has_listener(event, labelled(label));
          },
  });
}

std::shared_ptr<bridge::ResourceTable> make_resource_table(const AppHandle& app) {
  auto table = std::make_shared<bridge::ResourceTable>();
  app->manage<bridge::ResourceTable>(table);
  // Resources held on behalf of pages are released when the loop has ended.
  app->on_exit([table] { table->clear(); });
  return table;
}

std::vector<webview::UserScript> user_scripts(const AppConfig& config, const bridge::PageScripts& scripts,
                                             const LiveObjects& live, const std::string& label) {
  WindowConfig fallback;
  fallback.label = label;
  const WindowConfig* window = &fallback;
  for (const auto& configured : config.windows)
    if (configured.label == label) window = &configured;
  std::vector<webview::UserScript> out;
  for (auto& script : scripts.for_webview(config.security, *window, label, live.plugin_page_scripts()))
    out.push_back({std::move(script.text), script.main_frame_only});
  return out;
}

}  // namespace

InstalledBridge install_page_bridge(const AppHandle& app) {
  auto scripts = std::make_shared<const bridge::PageScripts>(app->invoke_key());
  app->manage<const bridge::PageScripts>(scripts);
  auto live = std::make_shared<LiveObjects>(app);
  auto events = make_event_hub(app, live);
  CommandContext context{
      .identifier = app->config().identifier,
      .product_name = app->config().product_name,
      .identity = app->identity(),
      .launch = app->launch(),
      .events = events,
      .resources = make_resource_table(app),
      .live = live,
  };
  webview::PageBridge::Parts parts{
      .user_scripts =
          [config = std::make_shared<const AppConfig>(app->config()), scripts, live](const std::string& label) {
            if (!live->running()) return std::vector<webview::UserScript>{};
            return user_scripts(*config, *scripts, *live, label);
          },
      .channels = std::make_shared<bridge::ChannelCallbacks>(),
      .plugins = plugin_factory(std::move(context)),
      // What a page registered (event listeners) goes with it: when the
      // next page commits in its view.
      .page_load =
          [weak = std::weak_ptr<bridge::EventHub>(events)](const std::string& label, bool started, const std::string&) {
            if (!started) return;
            if (auto hub = weak.lock()) hub->forget_webview(label);
          },
      .authority = permission_authority(),
  };
  auto bridge = webview::PageBridge::install(app, std::move(parts));
  live->bind_page_bridge(bridge);
  return {bridge, page_event_sink(events), live};
}

}  // namespace mv::commands
