/*
 * Checks the decisions behind windows and web views as plain values in, plain values out, without
 * creating a window. Most tests are tables or single calls whose results depend on the arguments
 * alone. DragState and SideButtonState are the exceptions: they remember earlier calls, so the
 * order of the lines in their tests is part of what is tested. Drag and window events go on
 * through page_event_for, which turns them into the name and payload a page receives. The data
 * directory test works on real files in a temporary directory.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/data_directory.hpp"
#include "support/temp_dir.hpp"
#include "webview/logic/drag_state.hpp"
#include "webview/logic/navigation_policy.hpp"
#include "webview/logic/proxy_uri.hpp"
#include "webview/logic/side_button.hpp"
#include "window/logic/background_css.hpp"
#include "window/logic/pixels.hpp"
#include "window/logic/resize_edge.hpp"
#include "window/logic/size_hints.hpp"
#include "window/logic/window_event.hpp"

namespace mv::window {
using namespace mv::webview;
using mv::webview::page_event_for;
using mv::window::page_event_for;
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The ends of the 32-bit range serve twice: as the clamp for positions that do not fit, and as "no
// limit" in the size hints.
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

struct PositionCase {
  double logical, scale;
  std::int32_t expected;
};

// The logical value is multiplied first and rounded after: 1.25 at scale 2 is 2.5 and gives 3, and
// -1.25 gives -3. 1073741824 at scale 2 is 2147483648, one more than fits, and becomes the
// maximum. The clamp matters because converting an out-of-range double to an integer is undefined
// in C++; not-a-number gives 0.
TEST(PhysicalPixels, PositionsRoundHalfAwayFromZeroAndClamp) {
  const PositionCase cases[] = {
      {10, 1, 10},         {10, 2, 20},
      {0.5, 1, 1},         {-0.5, 1, -1},
      {1.25, 2, 3},        {-1.25, 2, -3},
      {2.4999, 1, 2},      {-2.5001, 1, -3},
      {kNaN, 1, 0},        {1e12, 1, kI32Max},
      {-1e12, 1, kI32Min}, {kInf, 1, kI32Max},
      {-kInf, 2, kI32Min}, {1073741824, 2, kI32Max},
  };
  for (const auto& c : cases)
    EXPECT_EQ(physical_position(c.logical, c.scale), c.expected) << c.logical << " x " << c.scale;
}

// Sizes have the full unsigned range, so 2147483648 passes unchanged although it would not fit a
// position. Anything below zero becomes 0, and 3e9 at scale 2, which is 6e9, stops at 4294967295.
TEST(PhysicalPixels, SizesClampToUnsigned32) {
  EXPECT_EQ(physical_size(1280, 1), 1280u);
  EXPECT_EQ(physical_size(640.5, 1), 641u);
  EXPECT_EQ(physical_size(1280, 2), 2560u);
  EXPECT_EQ(physical_size(-3, 1), 0u);
  EXPECT_EQ(physical_size(kNaN, 2), 0u);
  EXPECT_EQ(physical_size(3e9, 2), 4294967295u);
  EXPECT_EQ(physical_size(2147483648.0, 1), 2147483648u);
}

// The maximum sides that are not set hold the largest value, and the mask leaves the maximum flag
// out.
TEST(SizeHints, MainWindowHasMinimumOnly) {
  WindowConfig main;
  main.min_width = 400;
  main.min_height = 600;
  SizeHints h = size_hints(size_limits(main));
  EXPECT_EQ(h, (SizeHints{400, 600, kI32Max, kI32Max, kHintMinSize}));
}

// One side is enough to set a flag: a maximum height of 900 alone sets the maximum flag, and the
// maximum width beside it stays at the no-limit value. Set limits are rounded, so 10.5 becomes 11
// and 20.4 becomes 20.
TEST(SizeHints, MaskFollowsWhichLimitsAreSet) {
  struct Case {
    SizeLimits limits;
    SizeHints expected;
  };
  const Case cases[] = {
      {{}, {kI32Min, kI32Min, kI32Max, kI32Max, 0}},
      {{400.0, std::nullopt, std::nullopt, std::nullopt}, {400, kI32Min, kI32Max, kI32Max, kHintMinSize}},
      {{std::nullopt, std::nullopt, std::nullopt, 900.0}, {kI32Min, kI32Min, kI32Max, 900, kHintMaxSize}},
      {{10.5, 20.4, 1000.5, 2000.0}, {11, 20, 1001, 2000, kHintMinSize | kHintMaxSize}},
  };
  for (const auto& c : cases) EXPECT_EQ(size_hints(c.limits), c.expected);
}

// A missing size falls back to 800 by 600. Given sizes are rounded and clamped like the limits:
// 99.5 becomes 100, and 1e20 the largest 32-bit value.
TEST(SizeHints, InitialInnerSize) {
  EXPECT_EQ(initial_inner_size(1280, 800), (InnerSize{1280, 800}));
  EXPECT_EQ(initial_inner_size(std::nullopt, std::nullopt), (InnerSize{800, 600}));
  EXPECT_EQ(initial_inner_size(99.5, 1e20), (InnerSize{100, kI32Max}));
}

// The position from the early motion, 5 and 6, comes back in the enter event, because the paths
// arrive without one. A leave is only held as pending, so the drop that follows can still claim
// the drag and its paths.
TEST(DragState, DropReportsEnterThenDropAndNoLeave) {
  DragState d;
  EXPECT_FALSE(d.motion({5, 6}));  // remembered, not reported before the drag is known
  auto enter = page_event_for(d.data_received({"/tmp/a b.txt"}));
  EXPECT_EQ(enter.name, "kestrel://drag-enter");
  EXPECT_EQ(enter.payload, (nlohmann::json{{"paths", {"/tmp/a b.txt"}}, {"position", {{"x", 5.0}, {"y", 6.0}}}}));
  auto over = d.motion({7, 8});
  ASSERT_TRUE(over);
  EXPECT_EQ(page_event_for(*over).payload, (nlohmann::json{{"position", {{"x", 7.0}, {"y", 8.0}}}}));
  // GTK sends leave before drop.
  EXPECT_TRUE(d.leave());
  auto drop = d.drop();
  ASSERT_TRUE(drop);
  EXPECT_EQ(page_event_for(*drop).name, "kestrel://drag-drop");
  EXPECT_EQ(page_event_for(*drop).payload["paths"], nlohmann::json({"/tmp/a b.txt"}));
  EXPECT_EQ(d.phase(), DragPhase::Idle);
  EXPECT_FALSE(d.leave_idle());  // the deferred leave finds the drop done
}

// Same start, but no drop follows, so the pending leave is reported from the idle call. That also
// ends the drag: a second idle call, a leave or a drop then finds nothing to act on.
TEST(DragState, DraggingOutReportsLeaveOnceOnIdle) {
  DragState d;
  d.data_received({"/x"});
  EXPECT_TRUE(d.leave());
  EXPECT_EQ(d.phase(), DragPhase::LeavePending);
  auto leave = d.leave_idle();
  ASSERT_TRUE(leave);
  EXPECT_EQ(page_event_for(*leave).name, "kestrel://drag-leave");
  EXPECT_TRUE(page_event_for(*leave).payload.is_null());
  EXPECT_FALSE(d.leave_idle());
  EXPECT_FALSE(d.leave());  // idle: nothing to leave
  EXPECT_FALSE(d.drop());
}

// A drop is accepted only while a leave is pending, which is the state GTK's order of signals
// brings about.
TEST(DragState, DropWithoutPendingLeaveIsNotOurs) {
  DragState d;
  EXPECT_FALSE(d.drop());
  d.data_received({"/x"});
  EXPECT_FALSE(d.drop());  // still in progress: no leave came first
}

// Percent escapes are decoded byte by byte, so %C3%A9 becomes the two bytes of one UTF-8
// character. Text without a scheme passes unchanged. If an escape is malformed, the scheme is
// still removed but the rest stays undecoded.
TEST(DragState, PathsFromUris) {
  EXPECT_EQ(path_from_uri("file:///home/u/My%20File.txt"), "/home/u/My File.txt");
  EXPECT_EQ(path_from_uri("file:///tmp/%C3%A9t%C3%A9"), "/tmp/\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(path_from_uri("/already/a/path"), "/already/a/path");
  EXPECT_EQ(path_from_uri("file:///bad%zzescape"), "/bad%zzescape");
}

// GDK's side buttons 8 and 9 are 3 and 4 in the DOM, and the mask has the bit at that number: 8
// for the first, 16 for the second, 24 while both are held. Releasing the first leaves 16.
TEST(SideButtons, ButtonNumbersAndMask) {
  EXPECT_EQ(dom_button(8), 3);
  EXPECT_EQ(dom_button(9), 4);
  EXPECT_FALSE(dom_button(1));
  SideButtonState s;
  EXPECT_TRUE(s.record({.press = true, .gdk_button = 8}));
  EXPECT_EQ(s.mask(), 8u);
  EXPECT_TRUE(s.record({.press = true, .gdk_button = 9}));
  EXPECT_EQ(s.mask(), 24u);
  EXPECT_TRUE(s.record({.press = false, .gdk_button = 8}));
  EXPECT_EQ(s.mask(), 16u);
  // Other buttons are refused and leave the mask alone.
  EXPECT_FALSE(s.record({.press = true, .gdk_button = 3}));
  EXPECT_EQ(s.mask(), 16u);
}

// Coordinates are cut, not rounded, so 200.9 becomes 200. The buttons value joins the side button
// mask passed in with the ordinary buttons from the event: 8 for the held side button plus 1 for
// the primary one gives 9.
TEST(SideButtons, ScriptDispatchesMouseEventAtThePointer) {
  SideButtonEvent e{.press = true,
                    .gdk_button = 8,
                    .x = 200.9,
                    .y = 150.2,
                    .click_count = 1,
                    .primary = true,
                    .ctrl = true,
                    .alt = true};
  std::string s = side_button_script(e, 8);
  EXPECT_NE(s.find("document.elementFromPoint(200, 150)"), std::string::npos) << s;
  EXPECT_NE(s.find("new MouseEvent('mousedown'"), std::string::npos);
  EXPECT_NE(s.find("button: 3,"), std::string::npos);
  EXPECT_NE(s.find("buttons: 9,"), std::string::npos);
  EXPECT_NE(s.find("x: 200, clientX: 200, layerX: 200, pageX: 200"), std::string::npos);
  EXPECT_NE(s.find("y: 150, clientY: 150, layerY: 150, pageY: 150"), std::string::npos);
  EXPECT_NE(s.find("screenX: Math.trunc(window.screenX + 200)"), std::string::npos);
  EXPECT_NE(s.find("bubbles: true, detail: 1, cancelBubble: false, cancelable: true, composed: true"),
            std::string::npos);
  EXPECT_NE(s.find("ctrlKey: true, metaKey: false, shiftKey: false, altKey: true"), std::string::npos);

  // With an empty side mask, secondary (2) and middle (4) give 6. A click count of 0 is still
  // reported as a detail of 1.
  SideButtonEvent up{.press = false, .gdk_button = 9, .click_count = 0, .secondary = true, .middle = true};
  std::string u = side_button_script(up, 0);
  EXPECT_NE(u.find("new MouseEvent('mouseup'"), std::string::npos);
  EXPECT_NE(u.find("button: 4,"), std::string::npos);
  EXPECT_NE(u.find("buttons: 6,"), std::string::npos);
  EXPECT_NE(u.find("detail: 1,"), std::string::npos);
}

// The hook's answer turns into Use or Ignore only for a navigation that has an address. The last
// three cases use the denying hook, so EngineDefault shows that its refusal plays no part there.
TEST(NavigationPolicy, OnlyNavigationActionsWithARequestAreDecided) {
  NavigationHook deny = [](const std::string&) { return false; };
  EXPECT_EQ(decide_policy(PolicyKind::NavigationAction, "https://other.example/", allow_every_navigation),
            PolicyOutcome::Use);
  EXPECT_EQ(decide_policy(PolicyKind::NavigationAction, "not a url", allow_every_navigation), PolicyOutcome::Use);
  EXPECT_EQ(decide_policy(PolicyKind::NavigationAction, "https://x/", deny), PolicyOutcome::Ignore);
  EXPECT_EQ(decide_policy(PolicyKind::NavigationAction, std::nullopt, deny), PolicyOutcome::EngineDefault);
  EXPECT_EQ(decide_policy(PolicyKind::NewWindowAction, "https://x/", deny), PolicyOutcome::EngineDefault);
  EXPECT_EQ(decide_policy(PolicyKind::Response, "https://x/", deny), PolicyOutcome::EngineDefault);
}

// The XDG value counts only if it is an absolute path; null, empty and relative ones fall back to
// .local/share under the home directory. When that is null or empty as well there is no directory
// to name, and the result is empty.
TEST(DataDirectory, ResolvesUnderXdgDataHomeOrHome) {
  const char* id = "com.ostrel.mournvale";
  EXPECT_EQ(default_data_directory(id, "/xdg", "/home/u"), "/xdg/com.ostrel.mournvale");
  EXPECT_EQ(default_data_directory(id, nullptr, "/home/u"), "/home/u/.local/share/com.ostrel.mournvale");
  EXPECT_EQ(default_data_directory(id, "", "/home/u"), "/home/u/.local/share/com.ostrel.mournvale");
  EXPECT_EQ(default_data_directory(id, "relative/dir", "/home/u"), "/home/u/.local/share/com.ostrel.mournvale");
  EXPECT_EQ(default_data_directory(id, nullptr, nullptr), std::nullopt);
  EXPECT_EQ(default_data_directory(id, "relative", ""), std::nullopt);
  EXPECT_EQ(cookie_file("/xdg/com.ostrel.mournvale"), "/xdg/com.ostrel.mournvale/cookies");
}

// Whether a data directory can be used is found out before anything is
// written: a missing one is made with its parents, and one that cannot be
// made or written gives the system's text for the cause.
TEST(DataDirectory, IsPreparedOrGivesTheCause) {
  mv::test::TempDir tmp;
  mv::test::write_file(tmp / "file", "not a directory");
  std::filesystem::create_directories(tmp / "locked");
  // Mode 0500 lets the owner list and enter the directory but not create anything in it.
  chmod((tmp / "locked").c_str(), 0500);
  struct Case {
    std::filesystem::path path;
    std::optional<std::string> error;
  } cases[] = {
      {tmp / "share/com.ostrel.mournvale", std::nullopt},
      {tmp / "share/com.ostrel.mournvale", std::nullopt},  // already there
      {tmp / "file/com.ostrel.mournvale", "Not a directory"},
      // The superuser may write anywhere; the e2e tests use a read-only
      // file system instead.
      {tmp / "locked/com.ostrel.mournvale",
       geteuid() == 0 ? std::nullopt : std::optional<std::string>("Permission denied")},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_data_directory(c.path.string());
    // Success and a stated cause exclude each other: a result is expected exactly where the case
    // names no error.
    EXPECT_EQ(prepared.has_value(), !c.error) << c.path;
    if (c.error && !prepared) {
      EXPECT_EQ(prepared.error(), *c.error) << c.path;
    }
    if (!c.error) {
      EXPECT_TRUE(std::filesystem::is_directory(c.path)) << c.path;
    }
  }
  // Gives the owner write permission back, which removing anything inside the directory would
  // need.
  chmod((tmp / "locked").c_str(), 0700);
}

// The rectangle covers x from 100 up to 500 and y from 100 up to 400, with the far ends outside.
// The cases put the band at five pixels: y 104 is still the north edge and 105 is not, x 495 is
// the east edge and 494 is not. Where two bands meet, the corner wins.
TEST(ResizeEdges, BandsAndCorners) {
  Rect r{100, 100, 400, 300};
  struct Case {
    double x, y;
    std::optional<ResizeEdge> edge;
    const char* cursor;
  };
  const Case cases[] = {
      {101, 101, ResizeEdge::NorthWest, "nw-resize"},
      {300, 104, ResizeEdge::North, "n-resize"},
      {300, 105, std::nullopt, "default"},
      {499, 101, ResizeEdge::NorthEast, "ne-resize"},
      {495, 200, ResizeEdge::East, "e-resize"},
      {494, 200, std::nullopt, "default"},
      {499, 399, ResizeEdge::SouthEast, "se-resize"},
      {300, 395, ResizeEdge::South, "s-resize"},
      {100, 399, ResizeEdge::SouthWest, "sw-resize"},
      {104, 200, ResizeEdge::West, "w-resize"},
  };
  for (const auto& c : cases) {
    auto edge = resize_edge(r, c.x, c.y, kResizeBorder);
    EXPECT_EQ(edge, c.edge) << c.x << "," << c.y;
    EXPECT_EQ(resize_cursor(edge), c.cursor);
  }
  // A scale factor of 2 doubles the band.
  EXPECT_EQ(resize_edge(r, 109, 200, kResizeBorder * 2), ResizeEdge::West);
}

// Focus is one event with two page names, chosen by its flag, and neither carries a payload. The
// theme is sent as a bare string, not as an object.
TEST(WindowEvents, PageEventNamesAndPayloads) {
  struct Case {
    WindowEvent event;
    std::string name;
    nlohmann::json payload;
  };
  const Case cases[] = {
      {window_event::Resized{2560, 1600}, "kestrel://resize", {{"width", 2560}, {"height", 1600}}},
      {window_event::Moved{-20, 40}, "kestrel://move", {{"x", -20}, {"y", 40}}},
      {window_event::CloseRequested{}, "kestrel://close-requested", nullptr},
      {window_event::Destroyed{}, "kestrel://destroyed", nullptr},
      {window_event::Focused{true}, "kestrel://focus", nullptr},
      {window_event::Focused{false}, "kestrel://blur", nullptr},
      {window_event::ThemeChanged{Theme::Dark}, "kestrel://theme-changed", "dark"},
      {window_event::ThemeChanged{Theme::Light}, "kestrel://theme-changed", "light"},
  };
  for (const auto& c : cases) {
    // The argument's type picks the window overload. Unlike the one for drag events, its result
    // can be empty, so it is checked before use.
    auto pe = page_event_for(c.event);
    ASSERT_TRUE(pe) << c.name;
    EXPECT_EQ(pe->name, c.name);
    EXPECT_EQ(pe->payload, c.payload) << c.name;
  }
  // Text input has no counterpart among the page events.
  EXPECT_FALSE(page_event_for(window_event::InputText{"a"}));
}

// The alpha byte is divided by 255, so 255 is written as 1, 51 as 0.2 and 0 as 0. The first check
// compares the whole rule, white space included.
TEST(BackgroundCss, OneWindowRuleWithAlphaFraction) {
  EXPECT_EQ(background_css({255, 0, 16, 255}),
            "\n    window {\n        background-color: rgba(255,0,16,1);\n    }\n    ");
  // The closing bracket in the searched text makes sure that the number ends there, with no
  // further digits.
  EXPECT_NE(background_css({1, 2, 3, 0}).find("rgba(1,2,3,0);"), std::string::npos);
  EXPECT_NE(background_css({1, 2, 3, 51}).find("rgba(1,2,3,0.2);"), std::string::npos);
}

// Only scheme, host and port are kept; path and query are dropped. Without a port the colon still
// stands at the end. Another scheme, or text that is no URL, gives no proxy at all.
TEST(ProxyUri, HttpAndSocks5OnlyWithHostAndPort) {
  EXPECT_EQ(proxy_uri("http://proxy.local:3128/ignored?x"), "http://proxy.local:3128");
  EXPECT_EQ(proxy_uri("socks5://10.0.0.1:1080"), "socks5://10.0.0.1:1080");
  EXPECT_EQ(proxy_uri("http://proxy.local"), "http://proxy.local:");
  EXPECT_FALSE(proxy_uri("https://proxy.local:443"));
  EXPECT_FALSE(proxy_uri("not a url"));
}

}  // namespace
}  // namespace mv::window
