#include "webview/engine_notifications.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/stderr_line.hpp"
#include "webview/logic/desktop_budget.hpp"
#include "webview/logic/engine_notification_rules.hpp"

namespace mv::webview {
namespace {

// Where the client answers the engine's calls it keeps from the service: an
// object of its own on the shared connection, reached through the bus as
// the service would be, so that the engine gets a well-typed answer in time.
constexpr const char* kOwnPath = "/com/ostrel/mournvale/EngineNotifications";

// The calls the object answers, with the parameters the engine sends: the
// bus's own check of a call's parameters would refuse other types.
constexpr const char* kOwnInterfaces =
    "<node>"
    "<interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.portal.Notification'>"
    "<method name='AddNotification'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/></method>"
    "</interface>"
    "</node>";

// Whether the service reads markup in the body, once it said so.
enum Markup : int { kMarkupUnknown = -1, kPlainBody = 0, kMarkupBody = 1 };

// The windows a click on an engine's notification may bring to the front;
// the last is asked. Main thread.
std::vector<std::function<void()>*>& windows() {
  static std::vector<std::function<void()>*> all;
  return all;
}

gboolean present_game_window(gpointer) noexcept {
  at_c_boundary("engine notifications present", [] {
    if (!windows().empty() && *windows().back()) (*windows().back())();
  });
  return G_SOURCE_REMOVE;
}

// Three threads meet here. The session bus's message thread (GDBus's worker)
// runs the filter, which must never block: it decides on each call, keeps
// the ledger and counts refusals. The object's own thread answers the calls
// sent to it, since the main thread may be waiting in the engine's
// synchronous capability question. The main thread installs it, reads the
// refusals and brings the window to the front.
class EngineNotifications {
 public:
  EngineNotifications(GDBusConnection* shared, GDBusConnection* client_bus)
      : shared_(shared),
        client_bus_(client_bus ? G_DBUS_CONNECTION(g_object_ref(client_bus)) : nullptr),
        own_name_(g_dbus_connection_get_unique_name(shared) ? g_dbus_connection_get_unique_name(shared) : ""),
        context_(g_main_context_new()) {}

  // Starts the object's thread and waits until the object is on the bus.
  // The reason when it could not be.
  std::optional<std::string> start() {
    if (own_name_.empty()) return "the session bus gave no name";
    std::thread([this] { run(); }).detach();
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return failure_.has_value(); });
    if (failure_->empty()) return std::nullopt;
    return failure_;
  }

  void install_filter() { g_dbus_connection_add_filter(shared_, on_filter, this, nullptr); }

  unsigned take_refusals() {
    // The engine's calls made so far pass the filter before they leave:
    // once they have left, every refusal among them is counted.
    g_dbus_connection_flush_sync(shared_, nullptr, nullptr);
    return refused_.exchange(0);
  }

 private:
  void run() {
    g_main_context_push_thread_default(context_);
    std::string failure = register_object();
    {
      std::lock_guard lock(mutex_);
      failure_ = failure;
    }
    started_.notify_all();
    if (!failure.empty()) return g_main_context_pop_thread_default(context_);
    // Whether the service reads markup is asked on the client's own
    // connection, whose calls the filter never sees; the answer arrives on
    // this thread. Until it comes the body is escaped.
    if (client_bus_)
      g_dbus_connection_call(client_bus_, kFreedesktopName, kFreedesktopPath, kFreedesktopInterface, "GetCapabilities",
                             nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities,
                             this);
    GMainLoop* loop = g_main_loop_new(context_, FALSE);
    g_main_loop_run(loop);
  }

  // Registered from this thread, the object's calls are dispatched to it.
  std::string register_object() {
    g_autoptr(GError) error = nullptr;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kOwnInterfaces, &error);
    if (!info) return error->message;
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    for (GDBusInterfaceInfo** interface = info->interfaces; *interface; ++interface)
      if (!g_dbus_connection_register_object(shared_, kOwnPath, *interface, &vtable, this, nullptr, &error))
        return error->message;
    return {};
  }

  GDBusMessage* filter(GDBusMessage* message, bool incoming) {
    if (incoming) {
      bool clicked = false;
      {
        std::lock_guard lock(mutex_);
        clicked = ledger_.received(message);
      }
      // The engine still receives the click itself.
      if (clicked) g_idle_add(present_game_window, nullptr);
      return message;
    }
    const EngineCall call = classify_engine_call(message);
    if (call == EngineCall::Other) return message;
    GDBusMessage* replacement = nullptr;
    if (call == EngineCall::Capabilities) {
      replacement = redirected_call(message, own_name_.c_str(), kOwnPath);
    } else if (!desktop_notification_budget().take(g_get_monotonic_time())) {
      refused_.fetch_add(1);
      replacement = redirected_call(message, own_name_.c_str(), kOwnPath);
    } else {
      replacement = restyled_call(message, markup_.load() != kPlainBody);
      if (replacement) {
        const char* portal_id = "";
        if (call == EngineCall::PortalAdd)
          g_variant_get_child(g_dbus_message_get_body(replacement), 0, "&s", &portal_id);
        std::lock_guard lock(mutex_);
        ledger_.sent(g_dbus_message_get_serial(replacement), call, portal_id);
      }
    }
    if (!replacement) return message;
    g_object_unref(message);
    return replacement;
  }

  static GDBusMessage* on_filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) noexcept {
    return at_c_boundary(
        "engine notifications filter",
        [&] { return static_cast<EngineNotifications*>(self)->filter(message, incoming); }, message);
  }

  static void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer self) noexcept {
    at_c_boundary("engine notifications answer", [&] {
      // Only the engine's calls the filter sent here are answered as the
      // service would answer them.
      if (g_strcmp0(sender, static_cast<EngineNotifications*>(self)->own_name_.c_str()) != 0)
        return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                          "only this process's own calls are answered here");
      if (g_strcmp0(method, "GetCapabilities") == 0)
        return g_dbus_method_invocation_return_value(invocation, engine_capabilities_reply());
      if (g_strcmp0(method, "Notify") == 0)
        return g_dbus_method_invocation_return_value(invocation, refused_notify_reply());
      g_dbus_method_invocation_return_value(invocation, nullptr);
    });
  }

  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer self) noexcept {
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    at_c_boundary("engine notifications capabilities", [&] {
      if (auto markup = capabilities_read_markup(reply))
        static_cast<EngineNotifications*>(self)->markup_.store(*markup ? kMarkupBody : kPlainBody);
    });
  }

  GDBusConnection* shared_;      // kept: the engine's connection is this one
  GDBusConnection* client_bus_;  // the client's own connection, kept
  std::string own_name_;         // the shared connection's unique name
  GMainContext* context_;        // of the object's thread

  std::mutex mutex_;
  std::condition_variable started_;
  std::optional<std::string> failure_;  // empty once the object is on the bus
  EngineNotificationLedger ledger_;

  std::atomic<int> markup_{kMarkupUnknown};
  std::atomic<unsigned> refused_{0};
};

// Made once and never destroyed: the session bus's thread may run the filter
// (and the object's thread its loop) while the process exits.
EngineNotifications* g_engine = nullptr;

}  // namespace

void take_over_engine_notifications(GDBusConnection* client_bus) {
  static bool tried = false;
  if (tried) return;
  tried = true;
  g_autoptr(GError) error = nullptr;
  // The connection the engine's own proxy is made on: the process's shared
  // one, kept for good so that the engine gets this very connection.
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!shared) return;
  g_engine = new EngineNotifications(shared, client_bus);
  if (auto failure = g_engine->start()) {
    write_stderr_line("service worker notifications left to the engine: " + *failure);
    return;
  }
  g_engine->install_filter();
}

unsigned take_engine_refusals() { return g_engine ? g_engine->take_refusals() : 0; }

EngineNotificationWindow::EngineNotificationWindow(std::function<void()> present) : present_(std::move(present)) {
  windows().push_back(&present_);
}

EngineNotificationWindow::~EngineNotificationWindow() { std::erase(windows(), &present_); }

}  // namespace mv::webview
