/*
 * Builds the core command groups and the state they share. builtin_plugin_factory sets up the
 * event hub and the resource table, then returns a function that builds a group by name as a map
 * from command names to handlers. Most handlers return a JSON result or an error, while those that
 * deal in raw bytes answer through the call's resolver. The hub reaches pages by evaluating
 * scripts in their web views, and window events reach the hub through the page event sink. Images
 * sit in the resource table, where the image and resources groups both find them.
 */
#include "commands/builtin_plugins.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/channels.hpp"
#include "bridge/cmd_path.hpp"
#include "bridge/image.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/permissions.hpp"
#include "commands/handler.hpp"
#include "commands/image_decoding.hpp"
#include "commands/page_evaluation.hpp"
#include "commands/window_commands.hpp"
#include "updater/bundle_kind.hpp"
#include "webview/page_event_sink.hpp"
#include "webview/webview.hpp"
#include "window/logic/pixels.hpp"
#include "window/window_record.hpp"
#include "window/window_registry.hpp"

namespace mv::commands {
namespace {

using bridge::CommandResult;
using bridge::Invocation;
using nlohmann::json;

// Window and drag-and-drop events concern the window and its web view,
// which share one label here; a listener on either hears them.
bridge::EventTarget labelled(const std::string& label) { return {bridge::EventTarget::Kind::AnyLabel, label}; }

// One function serves all eight commands and tells them apart by name. Each handler owns copies of
// its name and of the identifier, so it does not need the application when it is called.
bridge::Plugin path_plugin(const AppHandle& app) {
  bridge::Plugin plugin{"path", bridge::builtin_plugin_script("path"), {}};
  std::string identifier = app->config().identifier;
  for (const char* name :
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"})
    plugin.commands[name] = sync_handler([identifier, name = std::string(name)](const Invocation&, const json& args) {
      return bridge::run_path_command(name, args, identifier);
    });
  return plugin;
}

bridge::Plugin event_plugin(const AppHandle& app) {
  bridge::Plugin plugin{"event", bridge::builtin_plugin_script("event"), {}};
  // The handlers hold the hub weakly so that they do not prolong its life; a call that comes after
  // its end is rejected.
  std::weak_ptr<bridge::EventHub> weak = event_hub(app);
  // Wraps a function so that it runs with a live hub. The locked pointer keeps the hub alive until
  // the function returns.
  auto with_hub = [weak](auto fn) {
    return sync_handler([weak, fn](const Invocation& call, const json& args) -> CommandResult {
      auto hub = weak.lock();
      if (!hub) return std::unexpected("the event system has shut down");
      return fn(*hub, call, args);
    });
  };
  std::weak_ptr<App> weak_app = app;
  // The watch on page commits is set up before the listener is added, so no listener is registered
  // ahead of its cleanup. The cleanup callback holds the hub weakly too, since it may run after
  // the hub has gone.
  plugin.commands["listen"] =
      with_hub([weak_app, weak](bridge::EventHub& hub, const Invocation& call, const json& args) {
        // The page's registry dies with the page, so its listeners must too.
        if (auto app = weak_app.lock())
          watch_page_commits(app, call.webview_label, [weak, label = call.webview_label] {
            if (auto hub = weak.lock()) hub->forget_webview(label);
          });
        return hub.listen(call.webview_label, args);
      });
  plugin.commands["unlisten"] =
      with_hub([](bridge::EventHub& hub, const Invocation&, const json& args) { return hub.unlisten(args); });
  plugin.commands["emit"] =
      with_hub([](bridge::EventHub& hub, const Invocation&, const json& args) { return hub.emit(args); });
  plugin.commands["emit_to"] =
      with_hub([](bridge::EventHub& hub, const Invocation&, const json& args) { return hub.emit_to(args); });
  return plugin;
}

// The constant values are copied out of the application while the group is built, so those
// commands answer without it later. Only the listener commands depend on shared state, and they
// check on each call that the hub still exists.
bridge::Plugin app_plugin(const AppHandle& app) {
  bridge::Plugin plugin{"app", {}, {}};
  auto constant = [](json value) {
    return sync_handler([value](const Invocation&, const json&) -> CommandResult { return value; });
  };
  plugin.commands["version"] = constant(app->identity().version().to_string());
  plugin.commands["name"] = constant(app->config().product_name);
  plugin.commands["identifier"] = constant(app->config().identifier);
  plugin.commands["kestrel_version"] = constant(std::string(kKestrelVersion));
  plugin.commands["supports_multiple_windows"] = constant(true);
  // Null stands for a package kind that has no name, so a page must be ready for it.
  plugin.commands["bundle_type"] = sync_handler([](const Invocation&, const json&) -> CommandResult {
    auto name = updater::bundle_kind_name(updater::bundle_kind());
    return name ? json(std::string(*name)) : json(nullptr);
  });
  std::weak_ptr<bridge::EventHub> weak = event_hub(app);
  plugin.commands["register_listener"] =
      sync_handler([weak](const Invocation& call, const json& args) -> CommandResult {
        auto hub = weak.lock();
        if (!hub) return std::unexpected("the event system has shut down");
        return hub->register_app_listener(call.webview_label, args);
      });
  plugin.commands["remove_listener"] = sync_handler([weak](const Invocation& call, const json& args) -> CommandResult {
    auto hub = weak.lock();
    if (!hub) return std::unexpected("the event system has shut down");
    return hub->remove_app_listener(call.webview_label, args);
  });
  return plugin;
}

bridge::Plugin resources_plugin(const AppHandle& app) {
  bridge::Plugin plugin{"resources", {}, {}};
  // This is the same table that image_plugin fills, which is why "close" can release the images
  // created there. The handler shares ownership, so the table lives at least as long as the
  // handler.
  auto table = resource_table(app);
  plugin.commands["close"] = sync_handler(
      [table](const Invocation&, const json& args) -> CommandResult { return bridge::close_resource(*table, args); });
  return plugin;
}

// The bytes of an image argument: a JSON array of numbers under `key`, or
// the raw body of the call.
std::expected<std::vector<unsigned char>, std::string> image_bytes(const Invocation& call, std::string_view key) {
  // A raw body is taken whole and key is ignored; key matters only when the body is JSON.
  if (const auto* raw = std::get_if<std::vector<unsigned char>>(&call.request.body)) return *raw;
  return bridge::required_arg<std::vector<unsigned char>>(std::get<json>(call.request.body), call.command, key);
}

bridge::Plugin image_plugin(const AppHandle& app) {
  bridge::Plugin plugin{"image", {}, {}};
  auto table = resource_table(app);
  // Passes a decoding error on as the rejection. Otherwise the image goes into the table, and the
  // page receives the value that add returns as its handle for later calls.
  auto add = [table](std::expected<std::shared_ptr<bridge::Image>, std::string> image) -> CommandResult {
    if (!image) return std::unexpected(image.error());
    return json(table->add(*image));
  };
  plugin.commands["new"] = sync_handler(
      [table](const Invocation&, const json& args) -> CommandResult { return bridge::new_image(*table, args); });
  plugin.commands["size"] = sync_handler(
      [table](const Invocation&, const json& args) -> CommandResult { return bridge::image_size(*table, args); });
  // Uses the resolver directly because the pixels go out as raw bytes, which a JSON result could
  // not carry. Each path must settle the call once, hence the return after each rejection.
  plugin.commands["rgba"] = [table](Invocation call) {
    auto args = json_args(call);
    if (!args) return call.resolver.reject(args.error());
    auto pixels = bridge::image_rgba(*table, *args);
    if (!pixels) return call.resolver.reject(pixels.error());
    call.resolver.resolve(bridge::InvokeResponse::raw(std::move(*pixels)));
  };
  // Takes the whole invocation instead of parsed arguments, because the image may arrive as a raw
  // body. Both a bad argument and a failed decoding end in the same reject branch.
  plugin.commands["from_bytes"] = [add](Invocation call) {
    auto bytes = image_bytes(call, "bytes");
    CommandResult result = bytes ? add(decode_image(*bytes)) : CommandResult(std::unexpected(bytes.error()));
    if (result)
      call.resolver.resolve_json(*result);
    else
      call.resolver.reject(result.error());
  };
  plugin.commands["from_path"] = sync_handler([add](const Invocation&, const json& args) -> CommandResult {
    // A path argument that cannot be read is rejected before any file is opened.
    auto path = bridge::required_arg<std::string>(args, "from_path", "path");
    if (!path) return std::unexpected(path.error());
    return add(load_image_file(*path));
  });
  return plugin;
}

// The names come from the permission table, so a menu command added there gets its rejection
// without a change here.
bridge::Plugin menu_plugin() {
  bridge::Plugin plugin{"menu", {}, {}};
  // Every menu command the permission table grants answers the same way.
  for (auto name : bridge::builtin_plugin_commands("menu"))
    plugin.commands[std::string(name)] = rejecting_handler(std::string(kMenusUnavailable));
  return plugin;
}

// The web view a call names with its `label` argument, or else the caller's.
webview::WebviewRecord* find_webview(const AppHandle& app, const std::string& label) {
  auto registry = app->state<window::WindowRegistry>();
  if (!registry) return nullptr;
  // Records without a live view are passed over, so callers may use view without a check. The
  // pointer returned belongs to the window record: use it at once and do not store it.
  for (window::WindowRecord* record : registry->records())
    if (record->webview && record->webview->label == label && record->webview->view) return record->webview.get();
  return nullptr;
}

bridge::Plugin webview_plugin(const AppHandle& app) {
  bridge::Plugin plugin{"webview", {}, {}};
  std::weak_ptr<App> weak = app;
  plugin.commands["get_all_webviews"] = sync_handler([weak](const Invocation&, const json&) -> CommandResult {
    // Starts as an empty array, so a missing application or registry gives an empty list and not
    // an error.
    json out = json::array();
    auto app = weak.lock();
    auto registry = app ? app->state<window::WindowRegistry>() : nullptr;
    if (registry)
      for (window::WindowRecord* record : registry->records())
        if (record->webview && record->webview->view)
          out.push_back({{"label", record->webview->label}, {"windowLabel", record->label}});
    return out;
  });
  plugin.commands["internal_toggle_devtools"] = rejecting_handler(std::string(kDevtoolsUnavailable));
  // Makes the handlers for both geometry commands; position selects x and y, otherwise width and
  // height are returned.
  auto geometry = [weak](bool position) {
    return sync_handler([weak, position](const Invocation& call, const json& args) -> CommandResult {
      auto app = weak.lock();
      auto named = bridge::optional_arg<std::string>(args, call.command, "label");
      // An argument that fails to read is rejected; only an absent label falls back to the calling
      // web view.
      if (!named) return std::unexpected(named.error());
      std::string label = named->value_or(call.webview_label);
      webview::WebviewRecord* webview = app ? find_webview(app, label) : nullptr;
      if (!webview) return std::unexpected("webview not found: " + label);
      // GTK gives allocations in logical pixels, while the answer is in physical ones, so each
      // number is converted with the widget's scale factor.
      GtkAllocation a;
      gtk_widget_get_allocation(GTK_WIDGET(webview->view), &a);
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(webview->view));
      if (position)
        return json{{"x", window::physical_position(a.x, scale)}, {"y", window::physical_position(a.y, scale)}};
      return json{{"width", window::physical_size(a.width, scale)}, {"height", window::physical_size(a.height, scale)}};
    });
  };
  plugin.commands["webview_position"] = geometry(true);
  plugin.commands["webview_size"] = geometry(false);
  return plugin;
}

bridge::Plugin channel_plugin() {
  bridge::Plugin plugin{std::string(bridge::kChannelPlugin), {}, {}};
  // The channel data is named by a request header and not by an argument, so the body of the call
  // is not looked at.
  plugin.commands["fetch"] = [](Invocation call) {
    auto body = bridge::fetch_channel_data(bridge::find_header(call.request.headers, bridge::kChannelIdHeader));
    if (!body) return call.resolver.reject(body.error());
    // Text that is already JSON is moved into the answer as it stands, without being parsed and
    // written out again. Other data goes out as raw bytes.
    if (auto* text = std::get_if<bridge::JsonText>(&*body))
      call.resolver.resolve(bridge::InvokeResponse{bridge::InvokeResponse::Json{std::move(text->text)}});
    else
      call.resolver.resolve(bridge::InvokeResponse::raw(std::move(std::get<bridge::RawBytes>(*body))));
  };
  return plugin;
}

}  // namespace

std::shared_ptr<bridge::EventHub> event_hub(const AppHandle& app) {
  // Later calls get the hub made by the first one, so all groups share the same listeners.
  if (auto hub = app->state<bridge::EventHub>()) return hub;
  // The hub is kept in the application's state, so a strong pointer back to the application would
  // form a cycle and neither would be freed.
  auto hub = std::make_shared<bridge::EventHub>(
      [weak = std::weak_ptr<App>(app)](const std::string& webview, std::string script) {
        evaluate_in_webview(weak, webview, std::move(script));
      });
  app->manage<bridge::EventHub>(hub);
  std::weak_ptr<bridge::EventHub> weak = hub;
  // The sink lets window code emit events and ask whether anyone listens without owning the hub.
  // Once the hub is gone, emitting does nothing and has_listener answers false. The result of an
  // emit is dropped, as no page call is waiting for it.
  app->manage<webview::PageEventSink>(std::make_shared<webview::PageEventSink>(webview::PageEventSink{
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

std::shared_ptr<bridge::ResourceTable> resource_table(const AppHandle& app) {
  // Returning early here also keeps the exit hook below from being registered again on each call.
  if (auto table = app->state<bridge::ResourceTable>()) return table;
  auto table = std::make_shared<bridge::ResourceTable>();
  app->manage<bridge::ResourceTable>(table);
  // Resources held on behalf of pages are released when the loop has ended.
  app->on_exit([table] { table->clear(); });
  return table;
}

bridge::PluginFactory builtin_plugin_factory(const AppHandle& app) {
  // Shared state first, so that window events find their sink from the start.
  event_hub(app);
  resource_table(app);
  // The returned function may outlive the application. It then yields an empty plugin, just as it
  // does for a name it does not know, so a caller has to expect a group without commands.
  return [weak = std::weak_ptr<App>(app)](std::string_view name) -> bridge::Plugin {
    auto app = weak.lock();
    if (!app) return {};
    if (name == "path") return path_plugin(app);
    if (name == "event") return event_plugin(app);
    if (name == "window") return window_plugin(app);
    if (name == "webview") return webview_plugin(app);
    if (name == "app") return app_plugin(app);
    if (name == "resources") return resources_plugin(app);
    if (name == "image") return image_plugin(app);
    if (name == "menu") return menu_plugin();
    if (name == bridge::kChannelPlugin) return channel_plugin();
    return {};
  };
}

}  // namespace mv::commands
