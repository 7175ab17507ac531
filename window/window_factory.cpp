/*
 * Turns a window configuration into a live window: the GTK window first, then the event forwarder,
 * then the web view inside the content box, and last the handlers that need both. Window events
 * reach the page through the forwarder, whose return value can hold back a close request.
 */
#include "window/window_factory.hpp"

#include "core/startup_trace.hpp"
#include "webview/page_event_sink.hpp"
#include "webview/webview.hpp"
#include "window/border_resize.hpp"
#include "window/main_window.hpp"
#include "window/window_signals.hpp"
#include "window/window_state_keeper.hpp"

namespace mv::window {
namespace {

constexpr const char* kCloseRequestedEvent = "kestrel://close-requested";

// The system's own listener: window events become page events, and a page
// listening for close requests takes over closing its window.
WindowEventListener page_event_forwarder(std::shared_ptr<const webview::PageEventSink> sink, std::string label) {
  return [sink = std::move(sink), label = std::move(label)](const WindowEvent& event) {
    if (!sink) return false;
    if (auto page_event = page_event_for(event); page_event && sink->emit)
      sink->emit(label, page_event->name, page_event->payload);
    // True only for a close request that the page listens for; `dispatch` then reports it as
    // prevented. Other events are passed on but never held back.
    return std::holds_alternative<window_event::CloseRequested>(event) && sink->has_listener &&
           sink->has_listener(label, kCloseRequestedEvent);
  };
}

}  // namespace

std::expected<void, std::string> create_window(const AppHandle& app, WindowRegistry& registry,
                                               const WindowConfig& config) {
  const WindowServices& services = registry.services();
  auto built = build_window(app, registry, config);
  if (!built) return std::unexpected(built.error());
  WindowRecord& record = **built;
  startup_mark("window icon");
  // The listener is found by label, so the record must already be in the registry's table. Adding
  // it before the web view exists lets it see events raised meanwhile.
  registry.add_listener(record.label, page_event_forwarder(services.events, record.label));

  auto webview = webview::create_webview(
      app, {record.label, record.config, record.content_box, services.attachments, services.events, services.hooks});
  if (!webview) {
    // Without its web view the window is of no use, so it is taken down before the error is
    // returned.
    destroy_window(record);
    return std::unexpected(webview.error());
  }
  record.webview = std::move(*webview);
  connect_border_resize(record.window, GTK_WIDGET(record.webview->view));
  follow_page_fullscreen(record);

  if (services.events && services.events->emit)
    services.events->emit(record.label, "kestrel://window-created", {{"label", record.label}});
  return {};
}

}  // namespace mv::window
