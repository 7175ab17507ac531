// The offline page's retry when the desktop reports the network back, with a
// real web view and a local site. The test speaks for GIO's network monitor
// by emitting its signal.
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/main_loop.hpp"
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "webview/load_recovery.hpp"
#include "webview/webview.hpp"

namespace mv::webview {
namespace {

constexpr const char* kOfflineTitle = "Mournvale can't connect";
constexpr const char* kSiteTitle = "Local site";

using mv::test::spin_until;

// A port on 127.0.0.1 that nothing listens on (yet).
guint16 free_port() {
  g_autoptr(GSocket) socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  g_autoptr(GSocketAddress) any = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, any, TRUE, nullptr);
  g_autoptr(GSocketAddress) bound = g_socket_get_local_address(socket, nullptr);
  return g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
}

struct Site {
  int requests = 0;
  SoupServer* server = nullptr;

  bool listen(guint16 port) {
    server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
          ++static_cast<Site*>(data)->requests;
          static const char kPage[] = "<!DOCTYPE html><title>Local site</title><p>game";
          soup_server_message_set_status(msg, 200, nullptr);
          soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof kPage - 1);
        },
        this, nullptr);
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, port);
    return soup_server_listen(server, address, SoupServerListenOptions(0), nullptr);
  }
  ~Site() {
    if (server) g_object_unref(server);
  }
};

std::string title_of(WebKitWebView* view) {
  const char* title = webkit_web_view_get_title(view);
  return title ? title : "";
}

TEST(LoadRecoveryGlue, NetworkBackRetriesAtOnceNetworkGoneDoesNot) {
  gtk_init(nullptr, nullptr);
  guint16 port = free_port();
  std::string origin = "http://127.0.0.1:" + std::to_string(port) + "/";

  // Only the recovery listens to the monitor here, so that its handler is
  // seen to go at the end.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  const guint network_changed = g_signal_lookup("network-changed", G_TYPE_NETWORK_MONITOR);
  ASSERT_FALSE(g_signal_has_handler_pending(monitor, network_changed, 0, FALSE));

  // Retries far in the future, so only the network report can bring the
  // page back.
  GtkWidget* window = gtk_offscreen_window_new();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  // The view's record owns the recovery and tells it the view's loads.
  WebviewRecord record(view);
  record.recovery.emplace(view, LoadRecoverySettings{origin, "Mournvale", origin,
                                                     [](unsigned) { return std::chrono::hours(1); }});
  ASSERT_TRUE(g_signal_has_handler_pending(monitor, network_changed, 0, FALSE));

  webkit_web_view_load_uri(view, origin.c_str());
  ASSERT_TRUE(spin_until([&] { return title_of(view) == kOfflineTitle; }, std::chrono::seconds(20)))
      << "title: " << title_of(view);

  Site site;
  ASSERT_TRUE(site.listen(port));
  g_signal_emit_by_name(monitor, "network-changed", FALSE);
  EXPECT_FALSE(spin_until([&] { return site.requests > 0; }, std::chrono::seconds(1)))
      << "a report of no network started a retry";

  g_signal_emit_by_name(monitor, "network-changed", TRUE);
  EXPECT_TRUE(spin_until([&] { return title_of(view) == kSiteTitle; }, std::chrono::seconds(20)))
      << "title: " << title_of(view);
  EXPECT_EQ(site.requests, 1);

  // Once the game is back a further report does nothing.
  g_signal_emit_by_name(monitor, "network-changed", TRUE);
  spin_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(site.requests, 1);

  // Closing the window releases the view and its recovery, which lets go of
  // the monitor: no handler of it is left to run on freed memory when the
  // desktop reports again.
  WebKitWebView* alive = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&alive));
  gtk_widget_destroy(window);
  ASSERT_TRUE(spin_until([&] { return alive == nullptr; }, std::chrono::seconds(20))) << "the view was not released";
  EXPECT_FALSE(g_signal_has_handler_pending(monitor, network_changed, 0, FALSE))
      << "the monitor still calls the released recovery";
  g_signal_emit_by_name(monitor, "network-changed", TRUE);
  spin_until([] { return false; }, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace mv::webview
