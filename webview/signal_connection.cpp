/*
 * Ties a GObject signal handler to the life of a C++ object. The instance is held through a
 * GWeakRef, so each use takes a strong reference first and drops it afterwards. A nonzero handler_
 * marks the object that must disconnect, and a move zeroes it in the source.
 */
#include "webview/signal_connection.hpp"

#include <utility>

namespace mv::webview {

SignalConnection::SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data,
                                   bool after) {
  g_weak_ref_init(&instance_, instance);
  handler_ =
      g_signal_connect_data(instance, signal, callback, data, nullptr, after ? G_CONNECT_AFTER : G_CONNECT_DEFAULT);
}

SignalConnection::SignalConnection(SignalConnection&& other) noexcept {
  GObject* instance = static_cast<GObject*>(g_weak_ref_get(&other.instance_));
  // GLib tracks a GWeakRef by its address, so it cannot be copied as bytes: a new one is set up
  // here.
  g_weak_ref_init(&instance_, instance);
  if (instance) g_object_unref(instance);
  handler_ = std::exchange(other.handler_, 0);
  g_weak_ref_set(&other.instance_, nullptr);
}

SignalConnection& SignalConnection::operator=(SignalConnection&& other) noexcept {
  if (this == &other) return *this;
  // Must come before handler_ is overwritten, or the old handler would stay connected with its id
  // lost.
  disconnect();
  GObject* instance = static_cast<GObject*>(g_weak_ref_get(&other.instance_));
  g_weak_ref_set(&instance_, instance);
  if (instance) g_object_unref(instance);
  handler_ = std::exchange(other.handler_, 0);
  g_weak_ref_set(&other.instance_, nullptr);
  return *this;
}

void SignalConnection::disconnect() noexcept {
  if (!handler_) return;
  const gulong handler = std::exchange(handler_, 0);
  GObject* instance = static_cast<GObject*>(g_weak_ref_get(&instance_));
  g_weak_ref_set(&instance_, nullptr);
  if (!instance) return;
  // The handler may already have been removed by other means, and GLib warns when an unknown id is
  // disconnected.
  if (g_signal_handler_is_connected(instance, handler)) g_signal_handler_disconnect(instance, handler);
  g_object_unref(instance);
}

}  // namespace mv::webview
