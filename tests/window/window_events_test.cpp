// Window events and closing, in process: a real window under the X server of
// the test run, the real run loop, and a recording page-event sink in place
// of the bridge.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "app/run_loop.hpp"
#include "app/theme_listener.hpp"
#include "core/app_handle.hpp"
#include "webview/page_event_sink.hpp"
#include "window/window_control.hpp"
#include "window/window_factory.hpp"
#include "window/window_record.hpp"
#include "window/window_registry.hpp"

namespace mv::window {
namespace {

// One call of the sink's emit. Calls are stored in the order they come, so a position in the list
// also tells what was raised before what.
struct Emitted {
  std::string label, event;
  nlohmann::json payload;
};

// SetUp builds the app, the recording sink and the registry, but no window. A test then passes
// run() a step function, which is polled inside the real loop, queues window operations and reads
// the recorded events. The expectations on the outcome follow after run() has returned.
class WindowEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, but TearDown still runs.
    if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto context = build_context();
    ASSERT_TRUE(context);
    // The process id keeps test processes that run at the same time out of each other's directory.
    data_dir_ = std::filesystem::temp_directory_path() / ("mv-window-events-" + std::to_string(getpid()));
    // Copied before the context is moved into the app below. The address is then replaced by a
    // blank page, so the tests do not depend on any content being loaded.
    config_ = context->config.windows.at(0);
    config_.url = "about:blank";
    config_.data_directory = data_dir_.string();
    app_ = std::make_shared<App>(std::move(*context), "test-invoke-key", LaunchEnvironment{});
    app_->attach_loop(g_main_context_default());
    gtk_app_ = create_gtk_application(app_);
    g_application_set_default(G_APPLICATION(gtk_app_));

    auto sink = std::make_shared<webview::PageEventSink>();
    sink->emit = [this](const std::string& label, const std::string& event, const nlohmann::json& payload) {
      emitted_.push_back({label, event, payload});
    };
    // The flag is read at the time of the question, so a test can set it after SetUp has run.
    sink->has_listener = [this](const std::string&, const std::string& event) {
      return page_listens_for_close_ && event == "kestrel://close-requested";
    };
    registry_ = WindowRegistry::create(app_, {nullptr, sink});
  }

  void TearDown() override {
    // With an error code given, remove_all reports a failure there instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
  }

  WindowControl& control() { return *registry_; }

  // Runs the loop: creates the window at readiness, then `step` every 50 ms
  // until it returns true. Gives up (status 99) after 60 s.
  int run(std::function<bool()> step) {
    // Kept in a member because the GLib timer takes a plain function and one pointer, which leaves
    // no room for captures. The step may refer to the test's locals, since they outlive the loop
    // that run() waits for.
    step_ = std::move(step);
    // A test whose condition never comes true ends with status 99 and fails its check for 0
    // instead of hanging.
    g_timeout_add_seconds(
        60,
        [](gpointer self) -> gboolean {
          static_cast<WindowEventsTest*>(self)->app_->request_exit(99);
          return G_SOURCE_REMOVE;
        },
        this);
    g_application_activate(G_APPLICATION(gtk_app_));
    return run_event_loop(app_, gtk_app_, [this] {
      // A failed assertion only leaves this callback. The poll timer is then not started, and the
      // time limit above ends the run.
      ASSERT_TRUE(create_window(app_, *registry_, config_));
      g_timeout_add(
          50,
          [](gpointer self) -> gboolean {
            auto* t = static_cast<WindowEventsTest*>(self);
            // True from the step stops the polling, not the loop. The loop ends because the step
            // has queued a Close or Destroy for the only window.
            return t->step_() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
          },
          this);
    });
  }

  // Valid only while the window exists, as the snapshot is dereferenced unchecked.
  int scale_now() { return control().snapshot("main")->scale_factor; }

  // Gives the first event of that name. The pointer goes into the vector, so it holds only as long
  // as nothing more is recorded.
  const Emitted* find(const std::string& event) const {
    for (const auto& e : emitted_)
      if (e.event == event) return &e;
    return nullptr;
  }

  std::filesystem::path data_dir_;
  WindowConfig config_;
  AppHandle app_;
  std::shared_ptr<WindowRegistry> registry_;
  GtkApplication* gtk_app_ = nullptr;
  std::vector<Emitted> emitted_;
  bool page_listens_for_close_ = false;
  std::function<bool()> step_;
};

// The listener notes, at the moment the exit is requested, how many events were recorded and
// whether a window was left. That gives the order: the window goes, destroyed is raised, and only
// then does the app ask to exit.
TEST_F(WindowEventsTest, CloseDestroysTheWindowRaisesDestroyedThenEndsWithStatusZero) {
  std::optional<std::size_t> emitted_at_exit;
  bool window_left_at_exit = true;
  app_->add_listener([&](const RunEvent& event) {
    // Requests that carry a status code are passed over, so the time limit's exit with 99 is not
    // taken for the one that follows the last window.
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
  // The count taken at the exit makes count minus one the index of the last event before it.
  EXPECT_EQ(emitted_[*emitted_at_exit - 1].event, "kestrel://destroyed");
  EXPECT_EQ(emitted_[*emitted_at_exit - 1].label, "main");
  EXPECT_FALSE(window_left_at_exit);
}

// Close only asks: the page is told and, as it listens, the window stays. Destroy does not leave
// the choice to the page, so it is what ends this run.
TEST_F(WindowEventsTest, APageListeningForCloseRequestsKeepsTheWindowOpen) {
  page_listens_for_close_ = true;
  int polls = 0;
  bool open_after_close = false;
  int status = run([&] {
    if (polls++ == 0) {
      control().queue("main", window_op::Close{});
      return false;
    }
    // The first call queues the close and the tenth goes on, which gives the window nine ticks,
    // about 450 ms, in which it could wrongly disappear.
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
    // There is no break, so the last matching move counts. The step then waits until one more
    // event has been recorded, since the test is about what comes right after the move.
    for (std::size_t i = 0; i < emitted_.size(); ++i)
      if (emitted_[i].event == "kestrel://move" &&
          emitted_[i].payload == nlohmann::json{{"x", 120 * scale_now()}, {"y", 70 * scale_now()}})
        move_at = i;
    if (!move_at || *move_at + 1 >= emitted_.size()) return false;
    // Read before the destroy is queued, because the snapshot needs a living window.
    scale = control().snapshot("main")->scale_factor;
    control().queue("main", window_op::Destroy{});
    return true;
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(move_at);
  const Emitted& resized = emitted_.at(*move_at + 1);
  EXPECT_EQ(resized.event, "kestrel://resize");
  ASSERT_GE(scale, 1);
  // The configured size of 1280 by 800 is logical. At a scale of 2 the payload has to be 2560 by
  // 1600.
  EXPECT_EQ(resized.payload, (nlohmann::json{{"width", 1280 * scale}, {"height", 800 * scale}}));
}

// Needs an open display, which gtk_init_check in SetUp provides. Where GDK is built without
// Wayland support the check cannot be compiled, and the answer is false.
bool on_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

// g_object_get hands out a newly allocated string, which g_autofree releases after the return
// value has been copied from it. A missing header bar gives a text that matches no expected value,
// so the failure explains itself.
std::string header_bar_property(const WindowRecord& record, const char* name) {
  if (!record.header_bar) return "(no header bar)";
  g_autofree char* value = nullptr;
  g_object_get(record.header_bar, name, &value, nullptr);
  return value ? value : "";
}

// Under a Wayland compositor the window carries its own header bar, and the
// window commands that apply there (the compositor owns positions) change
// the title shown in it, the size, the minimised request and closing.
TEST_F(WindowEventsTest, WaylandHeaderBarTitleSizeMinimiseAndClose) {
  if (!on_wayland()) GTEST_SKIP() << "needs a Wayland display";
  // Operations are queued, not carried out on the spot, so each phase queues its changes and a
  // later tick reads the result.
  enum class Phase { Mapped, Resized, Fixed, Minimised } phase = Phase::Mapped;
  std::string first_title, first_layout, title, window_title, fixed_layout, resizable_layout;
  bool open_after_minimise = false;
  int polls = 0, scale = 0;
  int status = run([&] {
    auto registry = registry_;
    WindowRecord* record = registry ? registry->find("main") : nullptr;
    // Until the window is mapped the tick does nothing and the phase stays as it is.
    if (!record || !gtk_widget_get_mapped(GTK_WIDGET(record->window))) return false;
    auto size = control().snapshot("main");
    if (!size) return false;
    switch (phase) {
      case Phase::Mapped:
        first_title = header_bar_property(*record, "title");
        first_layout = header_bar_property(*record, "decoration-layout");
        control().queue("main", window_op::SetTitle{"Mournvale renamed"});
        control().queue("main", window_op::Resize{900, 700});
        phase = Phase::Resized;
        return false;
      case Phase::Resized:
        // The phase is held until the new size has arrived. The snapshot is in logical pixels,
        // while the events carry the size times the scale.
        if (size->width != 900 || size->height != 700) return false;
        scale = size->scale_factor;
        title = header_bar_property(*record, "title");
        window_title = gtk_window_get_title(record->window);
        control().queue("main", window_op::SetResizable{false});
        phase = Phase::Fixed;
        return false;
      case Phase::Fixed:
        // A window of fixed size has no use for a maximise button, so the layout loses that entry
        // and keeps the others.
        fixed_layout = header_bar_property(*record, "decoration-layout");
        control().queue("main", window_op::SetResizable{true});
        control().queue("main", window_op::SetMinimized{true});
        phase = Phase::Minimised;
        return false;
      case Phase::Minimised:
        // Leaves about half a second, ten ticks, for the minimising to take effect before the
        // window is checked to be still there.
        if (++polls < 10) return false;
        resizable_layout = header_bar_property(*record, "decoration-layout");
        open_after_minimise = control().snapshot("main").has_value();
        control().queue("main", window_op::Close{});
        return true;
    }
    return true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first_title, "Mournvale Gaming");
  EXPECT_EQ(first_layout, "menu:minimize,maximize,close");
  EXPECT_EQ(window_title, "Mournvale renamed");
  EXPECT_EQ(title, "Mournvale renamed");
  EXPECT_EQ(fixed_layout, "menu:minimize,close");
  EXPECT_EQ(resizable_layout, "menu:minimize,maximize,close");
  EXPECT_TRUE(open_after_minimise);
  ASSERT_GE(scale, 1);
  // Other resizes may have been raised too, so the test asks only that the wanted one is among
  // them.
  nlohmann::json resizes = nlohmann::json::array();
  for (const auto& e : emitted_)
    if (e.event == "kestrel://resize") resizes.push_back(e.payload);
  EXPECT_TRUE(std::find(resizes.begin(), resizes.end(),
                        nlohmann::json{{"width", 900 * scale}, {"height", 700 * scale}}) != resizes.end())
      << resizes.dump();
  EXPECT_NE(find("kestrel://close-requested"), nullptr);
  EXPECT_NE(find("kestrel://destroyed"), nullptr);
}

TEST_F(WindowEventsTest, PortalSettingChangedRaisesThemeChanged) {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
  // The portal answers "light" (0) and announces "dark" on SIGUSR1.
  FILE* portal = popen(MV_FAKE_PORTAL " 0 & echo $!; wait", "r");
  // The shell prints the portal's process id, and the portal itself says when it is ready. The id
  // is needed because the signals must reach the portal and not the shell that popen started.
  ASSERT_NE(portal, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, portal), nullptr);
  pid_t portal_pid = static_cast<pid_t>(std::stol(line));
  ASSERT_NE(fgets(line, sizeof line, portal), nullptr);
  ASSERT_STREQ(line, "ready\n");
  // A weak pointer keeps the listener from holding the app alive.
  ASSERT_TRUE(start_theme_listener([weak = std::weak_ptr<App>(app_)](Theme theme) {
    if (auto app = weak.lock()) app->post(run_event::ThemeChanged{theme});
  }));

  std::optional<Theme> at_creation;
  bool signalled = false;
  int status = run([&] {
    if (!signalled) {
      // Taken before the signal is sent, so it shows the theme the window started with.
      at_creation = control().snapshot("main")->theme;
      signalled = true;
      kill(portal_pid, SIGUSR1);
      return false;
    }
    if (!find("kestrel://theme-changed")) return false;
    control().queue("main", window_op::Destroy{});
    return true;
  });
  // pclose waits for the shell, and the shell waits for the portal, so the portal has to be ended
  // first.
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
