#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "app/context_thread.hpp"
#include "app/theme_listener.hpp"

namespace {

TEST(ContextThread, RunsTheJobOnANamedThreadWithAnEightMebibyteStack) {
  std::string name;
  std::size_t stack = 0;
  pthread_t job_thread{};
  auto started = mv::run_on_context_thread([&] {
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    job_thread = pthread_self();
  });
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(name, "generated kestr");  // the first 15 bytes of the full name
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_FALSE(pthread_equal(job_thread, pthread_self()));  // and it was joined before returning
}

class ThemeListener : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus_, nullptr) << (error ? error->message : "");
  }
  void TearDown() override {
    if (bus_) g_object_unref(bus_);
  }

  void emit(const char* ns, const char* key, GVariant* value) {
    GError* error = nullptr;
    ASSERT_TRUE(g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                              "org.freedesktop.portal.Settings", "SettingChanged",
                                              g_variant_new("(ssv)", ns, key, value), &error));
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  std::optional<mv::Theme> wait_theme() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !themes_.empty(); });
    if (themes_.empty()) return std::nullopt;
    auto t = themes_.front();
    themes_.erase(themes_.begin());
    return t;
  }

  GDBusConnection* bus_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<mv::Theme> themes_;
};

TEST_F(ThemeListener, PassesColourSchemeChangesAndAnswersPeerCalls) {
  auto name = mv::start_theme_listener([this](mv::Theme t) {
    std::lock_guard lock(mutex_);
    themes_.push_back(t);
    cv_.notify_all();
  });
  ASSERT_TRUE(name.has_value());

  // Another namespace or key is ignored; the next matching signal comes first.
  emit("org.freedesktop.appearance", "accent-color", g_variant_new_uint32(1));
  emit("org.gnome.desktop", "color-scheme", g_variant_new_uint32(1));
  emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  EXPECT_EQ(wait_theme(), mv::Theme::Dark);
  emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2));
  EXPECT_EQ(wait_theme(), mv::Theme::Light);
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(themes_.empty());
  }

  GError* error = nullptr;
  GVariant* ping = g_dbus_connection_call_sync(bus_, name->c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
                                               nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(ping, nullptr) << (error ? error->message : "");
  g_variant_unref(ping);

  GVariant* other = g_dbus_connection_call_sync(bus_, name->c_str(), "/", "org.example.Game", "Cheat", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_EQ(other, nullptr);
  ASSERT_NE(error, nullptr);
  gchar* remote = g_dbus_error_get_remote_error(error);
  EXPECT_STREQ(remote, "org.freedesktop.DBus.Error.UnknownMethod");
  g_free(remote);
  g_clear_error(&error);
}

}  // namespace
