#pragma once
// One running client per data directory. The running client holds a lock on
// a file in its data directory and answers on the session bus under a name
// derived from that directory. A second start finds the lock held, asks the
// running client to present its window, and ends with status 0 having
// written nothing.

#include <memory>
#include <string>

#include "core/app_handle.hpp"

namespace mv::window {
class WindowRegistry;
}

typedef struct _GDBusConnection GDBusConnection;

namespace mv {

class SingleInstance : public std::enable_shared_from_this<SingleInstance> {
 public:
  // Before GTK starts, on the main thread. Claims the data directory of the
  // main window; when another client holds it, hands this start over to that
  // client and ends the process with status 0. Without a data directory, or
  // when the lock cannot be taken for another reason than a running client,
  // the client runs unguarded and the reason goes to standard error.
  static std::shared_ptr<SingleInstance> claim(const AppConfig& config);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Presents the main window when a later start hands over, and lets the data
  // directory go at the end of the run loop, before a restart after an update
  // starts the next client.
  void attach(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows);

  // Gives up the bus name and the lock. Safe to call more than once.
  void release();

  // A later start handed over: presents the main window. Main thread.
  void present(const std::string& activation_token);

 private:
  SingleInstance(int lock_fd, std::string bus_name);
  void serve();

  int lock_fd_ = -1;
  std::string bus_name_;
  GDBusConnection* bus_ = nullptr;
  unsigned registration_ = 0;
  bool owns_name_ = false;
  std::weak_ptr<window::WindowRegistry> windows_;
};

}  // namespace mv
