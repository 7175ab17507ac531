// Window events and closing, in process: a real window under the X server of
// the test run, the real run loop, and a recording page-event sink in place
// of the bridge.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/run_loop.hpp"
#include "app/theme_listener.hpp"
#include "core/app_handle.hpp"
#include "window/page_event_sink.hpp"
#include "window/window_control.hpp"
#include "window/window_factory.hpp"

namespace mv::window {
namespace {

struct Emitted {
  std::string label, event;
  nlohmann::json payload;
};

class WindowEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto context = build_context();
    ASSERT_TRUE(context);
    data_dir_ = std::filesystem::temp_directory_path() / ("mv-window-events-" + std::to_string(getpid()));
    config_ = context->config.windows.at(0);
    config_.url = "about:blank";
    config_.data_directory = data_dir_.string();
    app_ = std::make_shared<App>(std::move(*context), "test-invoke-key", LaunchEnvironment{});
    app_->attach_loop(g_main_context_default());
    gtk_app_ = create_gtk_application(app_);
    g_application_set_default(G_APPLICATION(gtk_app_));

    auto sink = std::make_shared<PageEventSink>();
    sink->emit = [this](const std::string& label, const std::string& event, const nlohmann::json& payload) {
      emitted_.push_back({label, event, payload});
    };
    sink->has_listener = [this](const std::string&, const std::string& event) {
      return page_listens_for_close_ && event == "kestrel://close-requested";
    };
    app_->manage(sink);
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
  }

  WindowControl& control() { return *app_->state<WindowControl>(); }

  // Runs the loop: creates the window at readiness, then `step` every 50 ms
  // until it returns true. Gives up (status 99) after 60 s.
  int run(std::function<bool()> step) {
    step_ = std::move(step);
    g_timeout_add_seconds(
        60,
        [](gpointer self) -> gboolean {
          static_cast<WindowEventsTest*>(self)->app_->request_exit(99);
          return G_SOURCE_REMOVE;
        },
        this);
    g_application_activate(G_APPLICATION(gtk_app_));
    return run_event_loop(app_, gtk_app_, [this] {
      ASSERT_TRUE(create_window(app_, config_));
      g_timeout_add(
          50,
          [](gpointer self) -> gboolean {
            auto* t = static_cast<WindowEventsTest*>(self);
            return t->step_() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
          },
          this);
    });
  }

  int scale_now() { return control().snapshot("main")->scale_factor; }

  const Emitted* find(const std::string& event) const {
    for (const auto& e : emitted_)
      if (e.event == event) return &e;
    return nullptr;
  }

  std::filesystem::path data_dir_;
  WindowConfig config_;
  AppHandle app_;
  GtkApplication* gtk_app_ = nullptr;
  std::vector<Emitted> emitted_;
  bool page_listens_for_close_ = false;
  std::function<bool()> step_;
};

TEST_F(WindowEventsTest, CloseDestroysTheWindowRaisesDestroyedThenEndsWithStatusZero) {
  std::optional<std::size_t> emitted_at_exit;
  bool window_left_at_exit = true;
  app_->add_listener([&](const RunEvent& event) {
    if (auto* exit = std::get_if<run_event::ExitRequested>(&event); exit && !exit->code) {
      emitted_at_exit = emitted_.size();
      window_left_at_exit = !control().labels().empty();
    }
    return false;
  });
  int status = run([&] {
    control().queue("main", window_op::Close{});
    return true;
  });
  EXPECT_EQ(status, 0);
  const Emitted* created = find("kestrel://window-created");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->payload, (nlohmann::json{{"label", "main"}}));
  ASSERT_NE(find("kestrel://close-requested"), nullptr);
  ASSERT_TRUE(emitted_at_exit);
  ASSERT_GE(*emitted_at_exit, 1u);
  EXPECT_EQ(emitted_[*emitted_at_exit - 1].event, "kestrel://destroyed");
  EXPECT_EQ(emitted_[*emitted_at_exit - 1].label, "main");
  EXPECT_FALSE(window_left_at_exit);
}

TEST_F(WindowEventsTest, APageListeningForCloseRequestsKeepsTheWindowOpen) {
  page_listens_for_close_ = true;
  int polls = 0;
  bool open_after_close = false;
  int status = run([&] {
    if (polls++ == 0) {
      control().queue("main", window_op::Close{});
      return false;
    }
    if (polls < 10) return false;
    open_after_close = control().snapshot("main").has_value();
    control().queue("main", window_op::Destroy{});
    return true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(find("kestrel://close-requested"), nullptr);
  EXPECT_TRUE(open_after_close);
  EXPECT_NE(find("kestrel://destroyed"), nullptr);
}

TEST_F(WindowEventsTest, MovingRaisesMoveThenResizeWithTheUnchangedSizeInPhysicalPixels) {
  bool moved = false;
  std::optional<std::size_t> move_at;
  int scale = 0;
  int status = run([&] {
    if (!moved) {
      moved = true;
      control().queue("main", window_op::Move{120, 70});  // logical pixels
      return false;
    }
    for (std::size_t i = 0; i < emitted_.size(); ++i)
      if (emitted_[i].event == "kestrel://move" &&
          emitted_[i].payload == nlohmann::json{{"x", 120 * scale_now()}, {"y", 70 * scale_now()}})
        move_at = i;
    if (!move_at || *move_at + 1 >= emitted_.size()) return false;
    scale = control().snapshot("main")->scale_factor;
    control().queue("main", window_op::Destroy{});
    return true;
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(move_at);
  const Emitted& resized = emitted_.at(*move_at + 1);
  EXPECT_EQ(resized.event, "kestrel://resize");
  ASSERT_GE(scale, 1);
  EXPECT_EQ(resized.payload, (nlohmann::json{{"width", 1280 * scale}, {"height", 800 * scale}}));
}

TEST_F(WindowEventsTest, PortalSettingChangedRaisesThemeChanged) {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
  // The portal answers "light" (0) and announces "dark" on SIGUSR1.
  FILE* portal = popen(MV_FAKE_PORTAL " 0 & echo $!; wait", "r");
  ASSERT_NE(portal, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, portal), nullptr);
  pid_t portal_pid = static_cast<pid_t>(std::stol(line));
  ASSERT_NE(fgets(line, sizeof line, portal), nullptr);
  ASSERT_STREQ(line, "ready\n");
  ASSERT_TRUE(start_theme_listener([weak = std::weak_ptr<App>(app_)](Theme theme) {
    if (auto app = weak.lock()) app->post(run_event::ThemeChanged{theme});
  }));

  std::optional<Theme> at_creation;
  bool signalled = false;
  int status = run([&] {
    if (!signalled) {
      at_creation = control().snapshot("main")->theme;
      signalled = true;
      kill(portal_pid, SIGUSR1);
      return false;
    }
    if (!find("kestrel://theme-changed")) return false;
    control().queue("main", window_op::Destroy{});
    return true;
  });
  kill(portal_pid, SIGTERM);
  pclose(portal);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(at_creation, Theme::Light);
  const Emitted* changed = find("kestrel://theme-changed");
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->payload, "dark");
}

}  // namespace
}  // namespace mv::window
