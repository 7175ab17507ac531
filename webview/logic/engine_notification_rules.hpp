#pragma once
// The client's look on the desktop, and the notifications the engine sends
// to the desktop's notification service by itself (a service worker's: they
// never pass the view) as the D-Bus messages they are on the process's
// shared session-bus connection: which of the engine's calls the client
// takes over, the same call in the client's look or sent to the client
// itself, and which replies and signals concern the notifications it let
// through. Pure: messages and values, no bus.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace mv::webview {

// The desktop's notification service and the sandbox's portal.
inline constexpr const char* kFreedesktopName = "org.freedesktop.Notifications";
inline constexpr const char* kFreedesktopPath = "/org/freedesktop/Notifications";
inline constexpr const char* kFreedesktopInterface = "org.freedesktop.Notifications";
inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalInterface = "org.freedesktop.portal.Notification";

// How every notification of the client looks: its name, the packaged
// desktop entry and the icon it installs, and the one action, a click on
// the notification's body, labelled "Open" where the service shows it.
inline constexpr const char* kNotificationAppName = "Mournvale";
inline constexpr const char* kNotificationDesktopEntry = "mournvale";
inline constexpr const char* kNotificationDefaultAction = "default";
inline constexpr const char* kNotificationOpenLabel = "Open";

// The client's icon as the "image-data" hint: "(iiibiiay)", 32 by 32 RGBA.
// A new floating reference.
GVariant* notification_icon_image();

// Whether the service's answer to GetCapabilities, "(as)", says it reads
// markup in the body; none for an answer of another type.
std::optional<bool> capabilities_read_markup(GVariant* capabilities);

// What an outgoing message is to the client.
enum class EngineCall {
  Other,         // not a notification's: it goes as it is
  Capabilities,  // the desktop service's GetCapabilities
  Notify,        // the desktop service's Notify, with its parameters' type
  PortalAdd,     // the portal's AddNotification, with its parameters' type
};

EngineCall classify_engine_call(GDBusMessage* message);

// The engine's Notify "(susssasa{sv}i)" in the client's look: its app name,
// icon, desktop entry, image and actions ("default", "Open"), the summary,
// the id it replaces and the timeout kept, the body escaped when
// `escape_body` (the service reads markup, or that is not known yet). The
// engine's own hints and actions go. A new floating reference; none for
// parameters of another type.
GVariant* restyled_notify_parameters(GVariant* parameters, bool escape_body);

// The portal's AddNotification "(sa{sv})" in the client's look: the id,
// title and body kept, the client's themed icon, and a click on the body
// invoking "default". A new floating reference; none for parameters of
// another type.
GVariant* restyled_portal_parameters(GVariant* parameters);

// A copy of `call` (its serial kept, so that the answer still reaches the
// caller) with its parameters in the client's look, escaping the body as
// above; none when it is no notification the client restyles. The caller
// owns the copy.
GDBusMessage* restyled_call(GDBusMessage* call, bool escape_body);

// A copy of `call` sent to `destination` at `path` instead, its serial,
// interface, member and parameters kept. None when the message cannot be
// copied. The caller owns the copy.
GDBusMessage* redirected_call(GDBusMessage* call, const char* destination, const char* path);

// What the client answers the engine's calls sent to itself: capabilities
// the client's look keeps (actions and a body; no markup, since the client
// escapes the body itself, and no icons, since it shows its own), id 0 for
// a notification that was not shown, nothing for the portal.
GVariant* engine_capabilities_reply();
GVariant* refused_notify_reply();

// The engine's notifications the client let through to the desktop,
// followed from the call to the service's answer (the desktop's id and the
// service's unique name) to the service's signals, so that the player's
// click on one brings the game's window to the front. Bounded: past
// kMaxFollowed calls waiting or notifications shown, the oldest are
// forgotten.
class EngineNotificationLedger {
 public:
  static constexpr std::size_t kMaxFollowed = 256;

  // A restyled call left with `serial`; a portal call with its id.
  void sent(std::uint32_t serial, EngineCall call, std::string portal_id = {});
  // An incoming message: an answer to a call sent, or a signal about a
  // notification shown. True when it is the player's click on the body of
  // one of them.
  bool received(GDBusMessage* message);

  std::size_t waiting() const { return waiting_.size(); }
  std::size_t shown() const { return shown_.size(); }

 private:
  struct Waiting {
    std::uint32_t serial;
    EngineCall call;
    std::string portal_id;
  };
  struct Shown {
    EngineCall call;
    std::string sender;  // the service's unique name
    std::string id;      // the desktop's id, or the portal's
  };
  std::deque<Shown>::iterator find(EngineCall call, const char* sender, const std::string& id);
  void remember(Shown shown);

  std::deque<Waiting> waiting_;
  std::deque<Shown> shown_;
};

}  // namespace mv::webview
