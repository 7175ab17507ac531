#pragma once
// A signal handler that belongs to a C++ object: connected when made, and
// disconnected when the object goes, unless the instance went first (it is
// held weakly, so an instance finalised earlier is no fault). Connections
// are moved, never copied. Main thread.

#include <glib-object.h>

namespace mv::webview {

class SignalConnection {
 public:
  SignalConnection() { g_weak_ref_init(&instance_, nullptr); }
  // Connects `callback` with `data` to `signal` of `instance`; an `after`
  // connection runs after the class's own handler.
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data, bool after = false);
  ~SignalConnection() {
    disconnect();
    g_weak_ref_clear(&instance_);
  }
  SignalConnection(SignalConnection&& other) noexcept;
  SignalConnection& operator=(SignalConnection&& other) noexcept;
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

  void disconnect() noexcept;
  bool connected() const noexcept { return handler_ != 0; }

 private:
  GWeakRef instance_;
  gulong handler_ = 0;
};

}  // namespace mv::webview
