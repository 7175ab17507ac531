#include "window/window_factory.hpp"

#include "window/main_window.hpp"
#include "window/page_event_sink.hpp"
#include "window/webview.hpp"
#include "window/window_signals.hpp"
#include "window/window_state_keeper.hpp"

namespace mv::window {
namespace {

constexpr const char* kCloseRequestedEvent = "kestrel://close-requested";

// The system's own listener: window events become page events, and a page
// listening for close requests takes over closing its window.
WindowEventListener page_event_forwarder(std::weak_ptr<App> weak, std::string label) {
  return [weak = std::move(weak), label = std::move(label)](const WindowEvent& event) {
    auto app = weak.lock();
    auto sink = app ? app->state<PageEventSink>() : nullptr;
    if (!sink) return false;
    if (auto page_event = page_event_for(event); page_event && sink->emit)
      sink->emit(label, page_event->name, page_event->payload);
    return std::holds_alternative<window_event::CloseRequested>(event) && sink->has_listener &&
           sink->has_listener(label, kCloseRequestedEvent);
  };
}

}  // namespace

std::expected<void, std::string> create_window(const AppHandle& app, const WindowConfig& config) {
  auto registry = WindowRegistry::of(app);
  auto built = build_window(app, *registry, config);
  if (!built) return std::unexpected(built.error());
  WindowRecord& record = **built;
  registry->add_listener(record.label, page_event_forwarder(app, record.label));

  auto webview = create_webview(app, record);
  if (!webview) {
    destroy_window(record);
    return std::unexpected(webview.error());
  }
  record.webview = std::move(*webview);
  follow_page_fullscreen(record);

  if (auto sink = app->state<PageEventSink>(); sink && sink->emit)
    sink->emit(record.label, "kestrel://window-created", {{"label", record.label}});
  return {};
}

}  // namespace mv::window
