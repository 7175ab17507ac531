#include <gtest/gtest.h>

#include "support/main_loop.hpp"
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <glib-unix.h>

#include "app/after_first_load.hpp"
#include "webview/webview.hpp"
#include "app/context_thread.hpp"
#include "app/shutdown_signals.hpp"
#include "app/theme_listener.hpp"
#include "window/window_registry.hpp"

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

class AfterFirstLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
  }

  // Iterates the main loop until `done` holds or a minute has passed.
  template <typename Pred>
  static bool spin_until(Pred done) {
    return mv::test::spin_until(done, std::chrono::minutes(1));
  }

  // Runs the main loop until a timer added now, `ms` from now, has fired:
  // a timer due earlier on the same loop has fired by then.
  static void spin_past(guint ms) {
    bool fired = false;
    g_timeout_add(
        ms,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    spin_until([&] { return fired; });
  }

  static WebKitWebView* new_view() { return WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())); }
  static std::unique_ptr<mv::webview::WebviewRecord> record_for(WebKitWebView* view) {
    return std::make_unique<mv::webview::WebviewRecord>(view);
  }
};

TEST_F(AfterFirstLoad, RunsOnceWhenTheFirstLoadHasFinished) {
  WebKitWebView* view = new_view();
  int finished_loads = 0;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                   }),
                   &finished_loads);
  auto record = record_for(view);
  std::vector<int> runs;  // the finished loads seen at each run
  // A limit far beyond the test: only the load can start the work.
  mv::run_after_first_load(&record->loads, std::chrono::milliseconds(0), std::chrono::hours(1),
                           [&] { runs.push_back(finished_loads); });
  EXPECT_TRUE(runs.empty());

  webkit_web_view_load_html(view, "<p>first</p>", "about:blank");
  ASSERT_TRUE(spin_until([&] { return !runs.empty(); }));
  EXPECT_EQ(runs, std::vector<int>{1});

  webkit_web_view_load_html(view, "<p>second</p>", "about:blank");
  ASSERT_TRUE(spin_until([&] { return finished_loads == 2; }));
  EXPECT_EQ(runs, std::vector<int>{1});
  record.reset();
  g_object_unref(view);
}

TEST_F(AfterFirstLoad, RunsOnceAtTheLimitWhenNoLoadFinishes) {
  WebKitWebView* never_loads = new_view();
  auto never_record = record_for(never_loads);
  int runs = 0;
  mv::run_after_first_load(&never_record->loads, std::chrono::milliseconds(0), std::chrono::milliseconds(20), [&] { ++runs; });
  ASSERT_TRUE(spin_until([&] { return runs > 0; }));
  // A load finishing after the limit starts nothing more.
  webkit_web_view_load_html(never_loads, "<p>late</p>", "about:blank");
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(never_loads); }));
  spin_past(100);
  EXPECT_EQ(runs, 1);
  never_record.reset();
  g_object_unref(never_loads);

  // A view (and its record) gone before its first load leaves the work to
  // the limit.
  WebKitWebView* destroyed = new_view();
  auto destroyed_record = record_for(destroyed);
  int destroyed_runs = 0;
  mv::run_after_first_load(&destroyed_record->loads, std::chrono::milliseconds(0), std::chrono::milliseconds(20),
                           [&] { ++destroyed_runs; });
  g_object_unref(destroyed);
  destroyed_record.reset();
  ASSERT_TRUE(spin_until([&] { return destroyed_runs > 0; }));
  spin_past(100);
  EXPECT_EQ(destroyed_runs, 1);
}

TEST_F(AfterFirstLoad, RunsOnceTheDelayAfterTheLoad) {
  WebKitWebView* view = new_view();
  bool finished = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &finished);
  auto record = record_for(view);
  std::vector<bool> runs;  // whether the load had finished at each run
  mv::run_after_first_load(&record->loads, std::chrono::milliseconds(100), std::chrono::hours(1),
                           [&] { runs.push_back(finished); });
  webkit_web_view_load_html(view, "<p>quick</p>", "about:blank");
  ASSERT_TRUE(spin_until([&] { return !runs.empty(); }));
  spin_past(300);
  EXPECT_EQ(runs, std::vector<bool>{true});
  record.reset();
  g_object_unref(view);
}

// Iterates the default main context until `done` holds; gives up after a
// bound that only keeps a broken handler from hanging the suite.
template <typename Done>
bool iterate_until(Done done) {
  const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < end) {
    if (done()) return true;
    g_main_context_iteration(nullptr, FALSE);
  }
  return false;
}

bool exit_requested_with_zero(mv::App& app) {
  for (const auto& event : app.take_events())
    if (auto* exit = std::get_if<mv::run_event::ExitRequested>(&event); exit && exit->code == 0) return true;
  return false;
}

bool default_action(int signum) {
  struct sigaction current {};
  sigaction(signum, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

// One test, since the first handled signal gives all three signals back
// their default action for the rest of the process.
TEST(ShutdownSignals, AreIgnoredDuringARestartThenEndTheLoopWithZeroAndRestoreTheDefaultAction) {
  auto context = mv::build_context();
  ASSERT_TRUE(context.has_value());
  char program[] = "mournvale-test";
  char* argv[] = {program, nullptr};
  auto app = std::make_shared<mv::App>(std::move(*context), "key", mv::LaunchEnvironment::capture(1, argv));
  auto windows = mv::window::WindowRegistry::create(app, {});
  mv::install_shutdown_signals(app, windows);
  for (int signum : {SIGTERM, SIGHUP, SIGINT}) EXPECT_FALSE(default_action(signum)) << signum;

  // A restart after an update is under way: the signal changes nothing. A
  // second source on the same signal is dispatched in the same iteration as
  // the client's, so once it ran the client's handler has run too.
  app->relaunch_at_exit = true;
  bool probe_ran = false;
  guint probe = g_unix_signal_add(
      SIGHUP,
      [](gpointer ran) -> gboolean {
        *static_cast<bool*>(ran) = true;
        return G_SOURCE_CONTINUE;
      },
      &probe_ran);
  raise(SIGHUP);
  ASSERT_TRUE(iterate_until([&] { return probe_ran; }));
  g_source_remove(probe);
  EXPECT_FALSE(exit_requested_with_zero(*app));
  for (int signum : {SIGTERM, SIGHUP, SIGINT}) EXPECT_FALSE(default_action(signum)) << signum;

  // Without a restart, with no window open, the loop is asked to end with 0.
  app->relaunch_at_exit = false;
  raise(SIGTERM);
  EXPECT_TRUE(iterate_until([&] { return exit_requested_with_zero(*app); }));
  for (int signum : {SIGTERM, SIGHUP, SIGINT}) EXPECT_TRUE(default_action(signum)) << signum;
}

}  // namespace
