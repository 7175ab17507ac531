/*
 * Checks how the web engine's own notification calls are taken over on the session bus, using
 * messages built by hand and no bus at all. classify_engine_call() picks out the calls that
 * matter, restyled_call() gives them the client's look, and redirected_call() sends them
 * elsewhere, both keeping the serial by which the answer finds its caller.
 * EngineNotificationLedger then follows the traffic: sent() notes a call, the reply ties it to a
 * notification and a sender, and only then does received() report a click on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "core/default_icon.hpp"
#include "webview/logic/engine_notification_rules.hpp"

namespace mv::webview {
namespace {

// A unique bus name, the form in which senders appear on messages; the ledger compares it to tell
// the service from other programs.
constexpr const char* kService = ":1.7";

// Messages as the test builds them, owned.
struct Message {
  // One reference, given up at the end of the scope. It may be null, as the result of
  // restyled_call() is for calls it leaves alone.
  GDBusMessage* m;
  explicit Message(GDBusMessage* message) : m(message) {}
  // A copy would give up the same reference twice.
  Message(const Message&) = delete;
  ~Message() {
    if (m) g_object_unref(m);
  }
};

// The engine's Notify as WebKitGTK sends it: the program's name, its own
// actions and hints (an icon file, a desktop entry of its own).
GVariant* engine_notify_parameters(const char* body, guint32 replaces = 0) {
  // The closing nullptr is needed: "^as" below reads the array up to it.
  const char* actions[] = {"default", "Acknowledge", nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string("/tmp/icon.png"));
  g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
  // The format takes the builder's contents, so `hints` needs no clearing. The result is a
  // floating reference, which g_dbus_message_set_body() takes over when the message is built.
  return g_variant_new("(susss^asa{sv}i)", "mournvale-test", replaces, "", "Raid tonight", body, actions, &hints, -1);
}

// A null `body` makes a call without parameters, and serial 0, which D-Bus does not allow in a
// message, leaves the serial unset.
GDBusMessage* call(const char* path, const char* interface, const char* member, GVariant* body, guint32 serial = 0) {
  GDBusMessage* m = g_dbus_message_new_method_call(kService, path, interface, member);
  if (body) g_dbus_message_set_body(m, body);
  if (serial) g_dbus_message_set_serial(m, serial);
  return m;
}

GDBusMessage* notify_call(guint32 serial, const char* body = "x") {
  return call(kFreedesktopPath, kFreedesktopInterface, "Notify", engine_notify_parameters(body), serial);
}

// The portal's AddNotification names a notification by a string of the caller's choosing, where
// Notify gets a number back from the service. That is why the ledger needs the id when such a call
// is sent.
GDBusMessage* portal_call(guint32 serial, const char* id) {
  GVariantBuilder dict;
  g_variant_builder_init(&dict, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&dict, "{sv}", "title", g_variant_new_string("Raid tonight"));
  g_variant_builder_add(&dict, "{sv}", "body", g_variant_new_string("Bring <potions> & friends"));
  g_variant_builder_add(&dict, "{sv}", "default-action", g_variant_new_string("default"));
  // An icon in GIcon's serialized form, holding image bytes; the restyled call must carry a themed
  // icon in its place.
  g_variant_builder_add(&dict, "{sv}", "icon", g_variant_new("(sv)", "bytes", g_variant_new_bytestring("png")));
  return call(kPortalPath, kPortalInterface, "AddNotification", g_variant_new("(sa{sv})", id, &dict), serial);
}

// `reply_serial` is the serial of the call being answered. No bus is there to fill in the sender,
// so it is set by hand.
GDBusMessage* reply(guint32 reply_serial, const char* sender, GVariant* body) {
  GDBusMessage* m = g_dbus_message_new();
  g_dbus_message_set_message_type(m, G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
  g_dbus_message_set_reply_serial(m, reply_serial);
  g_dbus_message_set_sender(m, sender);
  if (body) g_dbus_message_set_body(m, body);
  return m;
}

// A failed call's answer: it has a reply serial like a normal reply but carries no notification
// id.
GDBusMessage* error(guint32 reply_serial, const char* sender) {
  GDBusMessage* m = g_dbus_message_new();
  g_dbus_message_set_message_type(m, G_DBUS_MESSAGE_TYPE_ERROR);
  g_dbus_message_set_reply_serial(m, reply_serial);
  g_dbus_message_set_sender(m, sender);
  g_dbus_message_set_error_name(m, "org.freedesktop.DBus.Error.NoReply");
  return m;
}

GDBusMessage* signal(const char* sender, const char* path, const char* interface, const char* member, GVariant* body) {
  GDBusMessage* m = g_dbus_message_new_signal(path, interface, member);
  g_dbus_message_set_sender(m, sender);
  g_dbus_message_set_body(m, body);
  return m;
}

GDBusMessage* action_invoked(const char* sender, guint32 id, const char* action) {
  return signal(sender, kFreedesktopPath, kFreedesktopInterface, "ActionInvoked", g_variant_new("(us)", id, action));
}

// The portal's signal has a third parameter, an array of variants, which is left empty. Without it
// the message would not have the portal's signature.
GDBusMessage* portal_action(const char* sender, const char* id, const char* action) {
  return signal(sender, kPortalPath, kPortalInterface, "ActionInvoked",
                g_variant_new("(ss@av)", id, action, g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
}

// "&s" lends pointers into `array`; they are copied into strings, so the result may outlive it.
std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* s = nullptr;
  while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
  return out;
}

TEST(EngineCalls, OnlyTheNotificationServicesCallsAreTakenOver) {
  struct Case {
    const char* name;
    GDBusMessage* message;
    EngineCall expected;
  };
  // Path, interface, member, parameter types and kind of message must all fit. Each "Other" row
  // breaks one of them or names a member that is not taken over, such as CloseNotification.
  Case cases[] = {
      {"capabilities", call(kFreedesktopPath, kFreedesktopInterface, "GetCapabilities", nullptr),
       EngineCall::Capabilities},
      {"notify", notify_call(3), EngineCall::Notify},
      {"portal", portal_call(3, "a"), EngineCall::PortalAdd},
      {"notify of another type", call(kFreedesktopPath, kFreedesktopInterface, "Notify", g_variant_new("(s)", "x")),
       EngineCall::Other},
      {"notify without parameters", call(kFreedesktopPath, kFreedesktopInterface, "Notify", nullptr),
       EngineCall::Other},
      {"close", call(kFreedesktopPath, kFreedesktopInterface, "CloseNotification", g_variant_new("(u)", 4u)),
       EngineCall::Other},
      {"notify at another path", call("/elsewhere", kFreedesktopInterface, "Notify", engine_notify_parameters("x")),
       EngineCall::Other},
      {"notify of another interface",
       call(kFreedesktopPath, "org.example.Notes", "Notify", engine_notify_parameters("x")), EngineCall::Other},
      {"capabilities of the portal", call(kPortalPath, kPortalInterface, "GetCapabilities", nullptr),
       EngineCall::Other},
      {"a reply", reply(3, kService, g_variant_new("(u)", 1u)), EngineCall::Other},
      {"a signal", action_invoked(kService, 1, "default"), EngineCall::Other},
  };
  // The table holds bare pointers, so each message is released here once it has been checked.
  for (auto& c : cases) {
    EXPECT_EQ(classify_engine_call(c.message), c.expected) << c.name;
    g_object_unref(c.message);
  }
}

TEST(EngineCalls, NotifyTakesTheClientsLookAndKeepsWhatThePageSaid) {
  struct Case {
    const char* body;
    bool escape;
    const char* shown;
  };
  // `escape` says whether the body has to be escaped for a service that reads markup. If it does,
  // the page's "<potions>" must arrive as text and not as a tag.
  const Case cases[] = {
      {"Bring <potions> & friends", true, "Bring &lt;potions&gt; &amp; friends"},
      {"Bring <potions> & friends", false, "Bring <potions> & friends"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    // 41 (the notification to replace) and 17 (the serial) differ from each other and from any
    // default, so a lost or swapped value shows.
    Message original(call(kFreedesktopPath, kFreedesktopInterface, "Notify", engine_notify_parameters(c.body, 41), 17));
    Message restyled(restyled_call(original.m, c.escape));
    ASSERT_TRUE(restyled.m) << c.body;
    // The same call for the caller: its serial (the answer reaches it), its
    // destination and member.
    EXPECT_EQ(g_dbus_message_get_serial(restyled.m), 17u);
    EXPECT_STREQ(g_dbus_message_get_destination(restyled.m), kService);
    EXPECT_STREQ(g_dbus_message_get_member(restyled.m), "Notify");
    // A D-Bus signature lists the types of the body without the tuple's outer parentheses.
    EXPECT_STREQ(g_dbus_message_get_signature(restyled.m), "susssasa{sv}i");
    GVariant* p = g_dbus_message_get_body(restyled.m);
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    gint32 timeout;
    g_autoptr(GVariant) actions = nullptr;
    g_autoptr(GVariant) hints = nullptr;
    // The "&s" strings are borrowed from the message and stay valid as long as `restyled` does;
    // the "@" values are new references, which g_autoptr releases.
    g_variant_get(p, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    EXPECT_STREQ(app, "Mournvale");
    EXPECT_EQ(replaces, 41u);
    EXPECT_STREQ(icon, "mournvale");
    EXPECT_STREQ(summary, "Raid tonight");
    EXPECT_STREQ(body, c.shown);
    EXPECT_EQ(timeout, -1);
    // Only the label changes, from the engine's "Acknowledge". The key "default" has to stay, as
    // it is what a click sends back and what the ledger looks for.
    EXPECT_EQ(strings_of(actions), (std::vector<std::string>{"default", "Open"}));
    // The client's hints only: the engine's icon file and residence go.
    EXPECT_EQ(g_variant_n_children(hints), 2u);
    const char* entry = nullptr;
    EXPECT_TRUE(g_variant_lookup(hints, "desktop-entry", "&s", &entry));
    EXPECT_STREQ(entry, "mournvale");
    // The image goes along as raw pixels, so showing it does not depend on an icon file: width,
    // height, bytes per row, alpha, bits per sample, channels, then the data.
    g_autoptr(GVariant) image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"));
    ASSERT_TRUE(image);
    gint32 width, height, stride, bits, channels;
    gboolean alpha;
    g_autoptr(GVariant) pixels = nullptr;
    g_variant_get(image, "(iiibii@ay)", &width, &height, &stride, &alpha, &bits, &channels, &pixels);
    EXPECT_EQ(width, DefaultIcon::kWidth);
    EXPECT_EQ(height, DefaultIcon::kHeight);
    // Four bytes a pixel and no padding at the end of a row.
    EXPECT_EQ(stride, DefaultIcon::kWidth * 4);
    EXPECT_TRUE(alpha);
    EXPECT_EQ(channels, 4);
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(pixels, &size, 1);
    // Has to hold before memcmp() reads that many bytes from both sides.
    ASSERT_EQ(size, DefaultIcon::kBytes);
    EXPECT_EQ(std::memcmp(data, DefaultIcon::rgba().data(), size), 0);
  }
}

TEST(EngineCalls, PortalNotificationTakesTheClientsIconAndDefaultAction) {
  Message original(portal_call(9, "5c1e-uuid"));
  // Asks for escaping, so the plain body found below shows that the flag has no effect on portal
  // calls.
  Message restyled(restyled_call(original.m, true));
  ASSERT_TRUE(restyled.m);
  EXPECT_EQ(g_dbus_message_get_serial(restyled.m), 9u);
  const char* id = nullptr;
  g_autoptr(GVariant) look = nullptr;
  g_variant_get(g_dbus_message_get_body(restyled.m), "(&s@a{sv})", &id, &look);
  EXPECT_STREQ(id, "5c1e-uuid");
  const char *title = nullptr, *body = nullptr, *action = nullptr;
  EXPECT_TRUE(g_variant_lookup(look, "title", "&s", &title));
  EXPECT_STREQ(title, "Raid tonight");
  // The portal shows plain text: the body stays as the page wrote it.
  EXPECT_TRUE(g_variant_lookup(look, "body", "&s", &body));
  EXPECT_STREQ(body, "Bring <potions> & friends");
  EXPECT_TRUE(g_variant_lookup(look, "default-action", "&s", &action));
  EXPECT_STREQ(action, "default");
  // The null type accepts whatever is stored; the next steps find out what kind of icon it is.
  g_autoptr(GVariant) serialized = g_variant_lookup_value(look, "icon", nullptr);
  ASSERT_TRUE(serialized);
  g_autoptr(GIcon) icon = g_icon_deserialize(serialized);
  // The engine's image bytes would come back as another class of icon, so this fails if its icon
  // was left in.
  ASSERT_TRUE(icon && G_IS_THEMED_ICON(icon));
  EXPECT_STREQ(g_themed_icon_get_names(G_THEMED_ICON(icon))[0], "mournvale");
}

TEST(EngineCalls, OtherCallsAreNotRestyledAndARedirectKeepsTheCall) {
  Message close(call(kFreedesktopPath, kFreedesktopInterface, "CloseNotification", g_variant_new("(u)", 4u), 5));
  // Null means that the call has no look to change; the caller must be ready for it.
  EXPECT_EQ(restyled_call(close.m, true), nullptr);
  Message capabilities(call(kFreedesktopPath, kFreedesktopInterface, "GetCapabilities", nullptr, 6));
  EXPECT_EQ(restyled_call(capabilities.m, true), nullptr);

  Message original(notify_call(12, "body"));
  // Only destination and path are replaced. Serial, interface, member and body stay, so the answer
  // can still be matched to the engine's call.
  Message moved(redirected_call(original.m, ":1.3", "/com/example/Own"));
  ASSERT_TRUE(moved.m);
  EXPECT_EQ(g_dbus_message_get_serial(moved.m), 12u);
  EXPECT_STREQ(g_dbus_message_get_destination(moved.m), ":1.3");
  EXPECT_STREQ(g_dbus_message_get_path(moved.m), "/com/example/Own");
  EXPECT_STREQ(g_dbus_message_get_interface(moved.m), kFreedesktopInterface);
  EXPECT_STREQ(g_dbus_message_get_member(moved.m), "Notify");
  EXPECT_TRUE(g_variant_equal(g_dbus_message_get_body(moved.m), g_dbus_message_get_body(original.m)));
}

TEST(EngineCalls, TheClientsOwnAnswersAreWellTyped) {
  // g_variant_ref_sink() turns a floating reference into an owned one, which g_autoptr may then
  // release.
  g_autoptr(GVariant) capabilities = g_variant_ref_sink(engine_capabilities_reply());
  ASSERT_TRUE(g_variant_is_of_type(capabilities, G_VARIANT_TYPE("(as)")));
  g_autoptr(GVariant) names = g_variant_get_child_value(capabilities, 0);
  EXPECT_EQ(strings_of(names), (std::vector<std::string>{"actions", "body"}));
  // The client's answer leaves out "body-markup", so read back by the same function it counts as a
  // service without markup.
  EXPECT_EQ(capabilities_read_markup(capabilities), false);
  g_autoptr(GVariant) refused = g_variant_ref_sink(refused_notify_reply());
  ASSERT_TRUE(g_variant_is_of_type(refused, G_VARIANT_TYPE("(u)")));
  // Starts at a value other than the expected 0, so the check fails if nothing was read.
  guint32 id = 7;
  g_variant_get(refused, "(u)", &id);
  // The notification service gives out only ids above zero, so 0 cannot be mistaken for a real
  // notification.
  EXPECT_EQ(id, 0u);
}

TEST(EngineCalls, MarkupIsReadFromTheServicesCapabilities) {
  struct Case {
    const char* text;  // a GVariant in its text form
    std::optional<bool> markup;
  };
  // The name must match in full: "body-markup-ish" does not count. An empty list is a clear no,
  // while a value that is not a tuple holding one string array gives no answer at all.
  const Case cases[] = {
      {"(['actions', 'body', 'body-markup'],)", true},
      {"(['body-markup'],)", true},
      {"(['actions', 'body'],)", false},
      {"(@as [],)", false},
      {"(['body-markup-ish'],)", false},
      {"('body-markup',)", std::nullopt},
      {"@as ['body-markup']", std::nullopt},
  };
  for (const auto& c : cases) {
    g_autoptr(GVariant) value = g_variant_parse(nullptr, c.text, nullptr, nullptr, nullptr);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(capabilities_read_markup(value), c.markup) << c.text;
  }
  // A missing reply is likewise "unknown", which a caller can tell from a service that said no.
  EXPECT_EQ(capabilities_read_markup(nullptr), std::nullopt);
}

// What the ledger is told, in order, and whether the last message is a
// click on a notification it let through.
TEST(EngineNotificationLedger, AClickCountsOnlyOnANotificationShownByTheServiceThatClicks) {
  struct Case {
    const char* name;
    // The setup sends both calls each time, so a row only lists the answers and signals that come
    // after them. Reply serial 3 thus answers the Notify and 4 the portal call.
    std::vector<GDBusMessage*> before;  // after sent(3, Notify) and sent(4, PortalAdd "p-1")
    GDBusMessage* last;
    bool click;
  };
  // A click needs the action "default", an id the service has confirmed, the service's own sender
  // and the right path. Replies without an id, a failure or the portal's answer, must not make id
  // 0 clickable. A portal notification is used up by its first click.
  Case cases[] = {
      {"a click on the body",
       {reply(3, kService, g_variant_new("(u)", 21u))},
       action_invoked(kService, 21, "default"),
       true},
      {"another action",
       {reply(3, kService, g_variant_new("(u)", 21u))},
       action_invoked(kService, 21, "snooze"),
       false},
      {"another id", {reply(3, kService, g_variant_new("(u)", 21u))}, action_invoked(kService, 22, "default"), false},
      {"a signal of another program",
       {reply(3, kService, g_variant_new("(u)", 21u))},
       action_invoked(":1.99", 21, "default"),
       false},
      {"no answer yet", {}, action_invoked(kService, 21, "default"), false},
      {"the answer to another call",
       {reply(5, kService, g_variant_new("(u)", 21u))},
       action_invoked(kService, 21, "default"),
       false},
      {"the call failed", {error(3, kService)}, action_invoked(kService, 0, "default"), false},
      {"closed before the click",
       {reply(3, kService, g_variant_new("(u)", 21u)), signal(kService, kFreedesktopPath, kFreedesktopInterface,
                                                              "NotificationClosed", g_variant_new("(uu)", 21u, 2u))},
       action_invoked(kService, 21, "default"),
       false},
      {"another notification closed",
       {reply(3, kService, g_variant_new("(u)", 21u)), signal(kService, kFreedesktopPath, kFreedesktopInterface,
                                                              "NotificationClosed", g_variant_new("(uu)", 20u, 2u))},
       action_invoked(kService, 21, "default"),
       true},
      {"a signal of the same name elsewhere",
       {reply(3, kService, g_variant_new("(u)", 21u))},
       signal(kService, "/org/example", kFreedesktopInterface, "ActionInvoked", g_variant_new("(us)", 21u, "default")),
       false},
      {"a portal click", {reply(4, ":1.8", nullptr)}, portal_action(":1.8", "p-1", "default"), true},
      {"a portal click before its answer", {}, portal_action(":1.8", "p-1", "default"), false},
      {"a portal click on another id", {reply(4, ":1.8", nullptr)}, portal_action(":1.8", "p-2", "default"), false},
      {"a portal click from another program",
       {reply(4, ":1.8", nullptr)},
       portal_action(":1.9", "p-1", "default"),
       false},
      {"a portal click that was already counted",
       {reply(4, ":1.8", nullptr), portal_action(":1.8", "p-1", "default")},
       portal_action(":1.8", "p-1", "default"),
       false},
      {"a desktop id given to the portal's", {reply(4, ":1.8", nullptr)}, action_invoked(":1.8", 0, "default"), false},
  };
  for (auto& c : cases) {
    // A fresh ledger for each row, so that no notification shown in one row can be clicked in the
    // next.
    EngineNotificationLedger ledger;
    ledger.sent(3, EngineCall::Notify);
    ledger.sent(4, EngineCall::PortalAdd, "p-1");
    for (GDBusMessage* m : c.before) {
      // The result is not looked at: in the row with two portal clicks the first one counts here,
      // and only the second is judged below.
      ledger.received(m);
      g_object_unref(m);
    }
    EXPECT_EQ(ledger.received(c.last), c.click) << c.name;
    g_object_unref(c.last);
  }
}

TEST(EngineNotificationLedger, ARepeatedClickCountsAgainAndTheLedgerStaysBounded) {
  EngineNotificationLedger ledger;
  ledger.sent(3, EngineCall::Notify);
  Message answer(reply(3, kService, g_variant_new("(u)", 21u)));
  ledger.received(answer.m);
  // The answer moves the call from the waiting ones to the notifications shown.
  EXPECT_EQ(ledger.waiting(), 0u);
  Message click(action_invoked(kService, 21, "default"));
  EXPECT_TRUE(ledger.received(click.m));
  // Unlike a portal notification, one shown through Notify stays clickable until the service
  // reports it closed.
  EXPECT_TRUE(ledger.received(click.m));
  // A notification that replaces it (the same id) is followed once.
  ledger.sent(5, EngineCall::Notify);
  Message again(reply(5, kService, g_variant_new("(u)", 21u)));
  ledger.received(again.m);
  // Both answers carried id 21, so there is one entry and not two.
  EXPECT_EQ(ledger.shown(), 1u);

  // Calls that are never answered and notifications never closed are
  // forgotten oldest first: of the calls, the first ten are forgotten
  // before their answers; of the notifications, the first one shown.
  const std::uint32_t total = EngineNotificationLedger::kMaxFollowed + 10;
  // Ten calls more than the ledger follows, none answered yet: serials 100 to 109 are pushed out
  // as the oldest, which leaves exactly kMaxFollowed waiting.
  for (std::uint32_t serial = 100; serial < 100 + total; ++serial) ledger.sent(serial, EngineCall::Notify);
  EXPECT_EQ(ledger.waiting(), EngineNotificationLedger::kMaxFollowed);
  for (std::uint32_t serial = 100; serial < 100 + total; ++serial) {
    // Each notification gets its call's serial as its id, so an id below tells which call it came
    // from. The answers to 100 to 109 find no call and add nothing.
    Message m(reply(serial, kService, g_variant_new("(u)", serial)));
    ledger.received(m.m);
  }
  EXPECT_EQ(ledger.waiting(), 0u);
  // The remaining kMaxFollowed answers join notification 21, one too many, so 21 is dropped as the
  // oldest shown.
  EXPECT_EQ(ledger.shown(), EngineNotificationLedger::kMaxFollowed);
  const struct {
    std::uint32_t id;
    bool click;
  } clicks[] = {{21, false}, {109, false}, {110, true}, {100 + total - 1, true}};
  // The clicks test both edges: 21 was dropped from the notifications and 109 from the calls,
  // while 110 is the oldest still followed and 100 + total - 1 the newest.
  for (const auto& c : clicks) {
    Message m(action_invoked(kService, c.id, "default"));
    EXPECT_EQ(ledger.received(m.m), c.click) << c.id;
  }
}

}  // namespace
}  // namespace mv::webview
