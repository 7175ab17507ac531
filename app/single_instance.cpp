#include "app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <thread>

#include <gio/gio.h>

#include "core/data_directory.hpp"
#include "core/data_file.hpp"
#include "core/instance_name.hpp"
#include "window/window_presenter.hpp"

namespace mv {
namespace {

// How long one hand-over call may take, and how long a second start waits
// for a client that holds the lock but has not taken its bus name yet (it
// may be starting at the same moment).
constexpr int kPresentTimeoutMs = 5000;
constexpr auto kOwnerWait = std::chrono::seconds(5);
constexpr auto kOwnerRetry = std::chrono::milliseconds(100);
// org.freedesktop.DBus.RequestName: fail rather than queue; 1 means owned.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
// How often the lock file is looked for again when its name changes under
// the start (another start making or replacing it at the same moment).
constexpr int kLockAttempts = 3;

constexpr const char* kIntrospection =
    "<node><interface name='com.ostrel.mournvale.Instance'>"
    "<method name='Present'><arg type='s' name='activation_token' direction='in'/></method>"
    "</interface></node>";

std::optional<std::string> main_data_directory(const AppConfig& config) {
  for (const auto& window : config.windows)
    if (window.create && window.label == kMainWindowLabel) return window_data_directory(config.identifier, window);
  return std::nullopt;
}

// The activation token of this start, as the desktop passed it.
std::string activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value && valid_activation_token(value)) return value;
  }
  return {};
}

std::string message_of(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// Makes the missing lock file, with the directory. None when the name is
// taken meanwhile: another start made the file, or a link to nothing stands
// there (never followed: nothing is made outside the data directory).
std::expected<std::optional<UniqueFd>, std::string> create_lock(const std::string& dir, const std::string& path) {
  if (g_mkdir_with_parents(dir.c_str(), 0777) != 0) return std::unexpected(dir + ": " + std::strerror(errno));
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
  if (fd.valid()) return fd;
  if (errno == EEXIST) return std::nullopt;
  return std::unexpected(path + ": " + std::strerror(errno));
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Opens the lock file without blocking. An existing regular file is opened
// read-only, so that a second start changes nothing in the data directory;
// only a missing one is made. Anything else at its name (a FIFO, a device,
// a link to one or to nothing) holds no lock of a client: the entry itself
// is removed (unlink never follows a link) and a new file made, with one
// line on standard error. A directory there cannot be removed so: the
// error says why.
std::expected<UniqueFd, std::string> open_lock(const std::string& dir) {
  const std::string path = (std::filesystem::path(dir) / kInstanceLockFile).string();
  std::string replaced;  // why the entry found at the name was removed
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    auto opened = open_data_file(path);
    if (opened && *opened) return std::move(**opened);
    std::string why;
    if (opened) {
      auto made = create_lock(dir, path);
      if (!made) return std::unexpected(made.error());
      if (*made) {
        if (!replaced.empty())
          std::fprintf(stderr, "replaced the instance lock %s: %s\n", path.c_str(), replaced.c_str());
        return std::move(**made);
      }
      if (!is_link(path)) continue;  // another start made it: open that one
      why = "a link to nothing";
    } else if (opened.error().not_regular) {
      why = opened.error().reason;
    } else {
      return std::unexpected(path + ": " + opened.error().reason);
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(path + ": " + why + "; cannot replace it: " + std::strerror(errno));
    replaced = why;
  }
  return std::unexpected(path + ": " + (replaced.empty() ? "keeps changing" : replaced + "; keeps coming back"));
}

enum class Lock { Taken, Held, Failed };

Lock try_lock(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::Taken;
  return errno == EWOULDBLOCK ? Lock::Held : Lock::Failed;
}

bool owner_missing(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

[[noreturn]] void leave(int status) {
  std::fflush(stderr);
  std::exit(status);
}

// Another client holds the lock: ask it to present its window. Returns when
// the lock has become free meanwhile; otherwise ends the process with 0.
void hand_over(int fd, const std::string& dir, const std::string& bus_name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  std::string reason;
  if (!bus) reason = message_of(error);
  const auto deadline = std::chrono::steady_clock::now() + kOwnerWait;
  while (bus) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, bus_name.c_str(), kInstanceObjectPath, kInstanceInterface,
                                    kInstancePresentMethod, g_variant_new("(s)", activation_token().c_str()), nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kPresentTimeoutMs, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
      leave(0);
    }
    if (!owner_missing(error) || std::chrono::steady_clock::now() >= deadline) {
      reason = message_of(error);
      break;
    }
    g_clear_error(&error);
    std::this_thread::sleep_for(kOwnerRetry);
    if (try_lock(fd) == Lock::Taken) {
      g_object_unref(bus);
      return;
    }
  }
  std::fprintf(stderr, "another client is running on %s; could not bring its window to the front: %s\n", dir.c_str(),
               reason.c_str());
  leave(0);
}

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) noexcept {
  if (std::strcmp(method, kInstancePresentMethod) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
    return;
  }
  const char* token = nullptr;
  g_variant_get(parameters, "(&s)", &token);
  // The token goes to the windowing system only when it looks like one.
  const std::string accepted = token && valid_activation_token(token) ? token : "";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  static_cast<SingleInstance*>(data)->present(accepted);
}

}  // namespace

SingleInstance::SingleInstance(int lock_fd, std::string bus_name) : lock_fd_(lock_fd), bus_name_(std::move(bus_name)) {}

SingleInstance::~SingleInstance() { release(); }

std::shared_ptr<SingleInstance> SingleInstance::claim(const AppConfig& config) {
  auto dir = main_data_directory(config);
  if (!dir) return nullptr;
  auto lock = open_lock(*dir);
  if (!lock) {
    std::fprintf(stderr, "cannot lock the data directory, running without the one-client check: %s\n",
                 lock.error().c_str());
    return nullptr;
  }
  const int fd = lock->get();
  const std::string bus_name = instance_bus_name(config.identifier, *dir);
  switch (try_lock(fd)) {
    case Lock::Taken:
      break;
    case Lock::Held:
      hand_over(fd, *dir, bus_name);
      break;
    case Lock::Failed:
      std::fprintf(stderr, "cannot lock the data directory, running without the one-client check: %s: %s\n",
                   dir->c_str(), std::strerror(errno));
      return nullptr;
  }
  auto instance = std::shared_ptr<SingleInstance>(new SingleInstance(lock->release(), bus_name));
  instance->serve();
  return instance;
}

// Answers hand-overs on the session bus. Without a bus the lock alone keeps
// a second client away, which then cannot bring this one to the front.
void SingleInstance::serve() {
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_) {
    g_clear_error(&error);
    return;
  }
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
  registration_ =
      g_dbus_connection_register_object(bus_, kInstanceObjectPath, node->interfaces[0], &vtable, this, nullptr, &error);
  if (!registration_) {
    g_clear_error(&error);
    return;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  owns_name_ = result == kPrimaryOwner;
}

void SingleInstance::attach(const AppHandle& app, std::weak_ptr<window::WindowRegistry> windows) {
  windows_ = std::move(windows);
  app->on_exit([self = std::weak_ptr<SingleInstance>(shared_from_this())] {
    if (auto instance = self.lock()) instance->release();
  });
}

void SingleInstance::present(const std::string& activation_token) {
  if (auto windows = windows_.lock()) window::present_window(*windows, std::string(kMainWindowLabel), activation_token);
}

void SingleInstance::release() {
  if (bus_) {
    // Synchronous: once it returns, the bus has handed the name back and a
    // new client can take it.
    if (owns_name_) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  owns_name_ = false;
  registration_ = 0;
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace mv
