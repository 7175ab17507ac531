/*
 * Checks the text form of a saved window state, the decision whether that state still fits the
 * connected monitors, and the rules for instance bus names and activation tokens. Most tests walk
 * a table of inputs through one function and print the failing row's name or input. They share no
 * state and need no display, so they can run in any order.
 */
#include <gio/gio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/instance_name.hpp"
#include "window/logic/window_state.hpp"

namespace mv::window {
namespace {

TEST(WindowStateFile, WrittenStatesReadBackUnchanged) {
  // Values run width, height, x, y, then two flags, the first being maximized. A position of 0,0
  // must stay distinct from no position, and a negative x must survive the round trip.
  const SavedWindowState states[] = {
      {1280, 800, std::nullopt, std::nullopt, false, false},
      {1000, 700, 120, 80, false, false},
      {640, 900, -1500, 30, true, false},
      {400, 600, 0, 0, false, true},
      {1920, 1080, std::nullopt, std::nullopt, true, true},
  };
  for (const auto& state : states) {
    auto text = serialize_window_state(state);
    auto back = parse_window_state(text);
    // Stops the test before a missing value is dereferenced below. The streamed error() is
    // evaluated only when the assertion fails, so it isn't called on a success.
    ASSERT_TRUE(back) << text << back.error();
    EXPECT_EQ(*back, state) << text;
  }
}

TEST(WindowStateFile, ReadsHandWrittenFilesAndIgnoresUnknownKeys) {
  // Spaces around the equals sign are accepted, and the bad width under [other] must not disturb
  // the 900 read from [window]. The sixth field has no key here and must come back false.
  auto state = parse_window_state(
      "# kept by the client\n[window]\nwidth = 900\nheight=650\nx=10\ny=-20\n"
      "maximized=true\nzoom=2\n[other]\nwidth=nonsense\n");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(*state, (SavedWindowState{900, 650, 10, -20, true, false}));
}

struct BadFile {
  const char* name;
  // A std::string rather than a C string, because one case contains zero bytes.
  std::string text;
};

TEST(WindowStateFile, RefusesCorruptFiles) {
  // The garbage literal is split after \x7f because the E that follows is a hex digit and would
  // extend the escape. Its explicit length keeps the bytes after the first zero.
  const BadFile cases[] = {
      {"empty", ""},
      {"binary garbage", std::string("\x7f"
                                     "ELF\x02\x01\x01\0\0\xff\xfe",
                                     12)},
      {"not a key file", "{\"width\": 1000, \"height\": 700}"},
      {"no window group", "[main]\nwidth=1000\nheight=700\n"},
      {"no width", "[window]\nheight=700\n"},
      {"no height", "[window]\nwidth=700\n"},
      {"width not a number", "[window]\nwidth=wide\nheight=700\n"},
      {"width with trailing text", "[window]\nwidth=1000px\nheight=700\n"},
      {"zero width", "[window]\nwidth=0\nheight=700\n"},
      {"negative height", "[window]\nwidth=1000\nheight=-700\n"},
      {"huge width", "[window]\nwidth=99999999\nheight=700\n"},
      {"overflowing height", "[window]\nwidth=1000\nheight=99999999999999999999\n"},
      {"x without y", "[window]\nwidth=1000\nheight=700\nx=5\n"},
      {"y without x", "[window]\nwidth=1000\nheight=700\ny=5\n"},
      {"position far away", "[window]\nwidth=1000\nheight=700\nx=5\ny=-99999999\n"},
      {"flag not a boolean", "[window]\nwidth=1000\nheight=700\nmaximized=maybe\n"},
      {"truncated mid-write", "[window]\nwidth=1000\nhei"},
  };
  for (const auto& c : cases) {
    auto state = parse_window_state(c.text);
    ASSERT_FALSE(state) << c.name;
    EXPECT_FALSE(state.error().empty()) << c.name;
  }
}

struct FitCase {
  const char* name;
  // The cases give only size and position, leaving both flags at their defaults.
  SavedWindowState state;
  std::vector<MonitorArea> monitors;
  bool fits;
};

TEST(WindowStateFit, RestoredOnlyOnAMonitorThatHoldsIt) {
  // Areas are x, y, width, height. Edges are inclusive: x 920 plus width 1000 is exactly 1920 and
  // fits, while 921 does not.
  const std::vector<MonitorArea> one{{0, 0, 1920, 1080}};
  // A laptop panel with a larger monitor to its left.
  const std::vector<MonitorArea> two{{0, 0, 1366, 768}, {-2560, -300, 2560, 1440}};
  const FitCase cases[] = {
      {"inside the only monitor", {1000, 700, 100, 50}, one, true},
      {"touching the far corner", {1000, 700, 920, 380}, one, true},
      {"one pixel over the right edge", {1000, 700, 921, 380}, one, false},
      {"one pixel over the bottom edge", {1000, 700, 0, 381}, one, false},
      {"above the top edge", {1000, 700, 0, -1}, one, false},
      {"on a monitor that is gone", {1000, 700, 2500, 100}, one, false},
      {"larger than the monitor", {2000, 700, 0, 0}, one, false},
      {"on the second monitor at negative coordinates", {1600, 1000, -2000, -200}, two, true},
      {"across both monitors", {1000, 600, -500, 0}, two, false},
      {"too tall for the panel it sits on", {1000, 800, 0, 0}, two, false},
      {"no position, fits the larger monitor", {1600, 1000, std::nullopt, std::nullopt}, two, true},
      {"no position, fits no monitor", {2600, 1000, std::nullopt, std::nullopt}, two, false},
      {"no position, exactly the monitor", {1920, 1080, std::nullopt, std::nullopt}, one, true},
      {"no monitors at all", {800, 600, std::nullopt, std::nullopt}, {}, false},
      {"far outside the 32-bit range once summed", {kMaxWindowExtent, 700, kMaxWindowExtent, 0}, one, false},
  };
  for (const auto& c : cases) EXPECT_EQ(fits_a_monitor(c.state, c.monitors), c.fits) << c.name;
}

TEST(InstanceName, OneValidBusNamePerDataDirectory) {
  const auto a = instance_bus_name("com.ostrel.mournvale", "/home/ann/.local/share/com.ostrel.mournvale");
  const auto a_again = instance_bus_name("com.ostrel.mournvale", "/home/ann/.local/share/com.ostrel.mournvale");
  const auto b = instance_bus_name("com.ostrel.mournvale", "/home/bob/.local/share/com.ostrel.mournvale");
  // Non-ASCII bytes, a space and a newline aren't allowed in a bus name, so the path can't be
  // copied into it verbatim.
  const auto odd = instance_bus_name("com.ostrel.mournvale", "/tmp/d\xc3\xa4ta dir/\n0");
  EXPECT_EQ(a, a_again);
  EXPECT_NE(a, b);
  for (const auto& name : {a, b, odd}) {
    // g_dbus_is_name also accepts unique names such as :1.5, hence the second check.
    EXPECT_TRUE(g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str())) << name;
    // rfind from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(name.rfind("com.ostrel.mournvale.", 0), 0u) << name;
  }
  EXPECT_TRUE(g_variant_is_object_path(kInstanceObjectPath));
  EXPECT_TRUE(g_dbus_is_interface_name(kInstanceInterface));
}

TEST(InstanceName, ActivationTokensArePrintableAndShort) {
  // The limit is inclusive, so 256 bytes pass and 257 fail. The length 8 carries the embedded zero
  // into the token.
  const std::pair<std::string, bool> cases[] = {
      {"desktop-1234-host-mournvale-0_TIME5678", true},
      {"c2d8e0a1-43f1-4d0e-9d1c-4a5b6c7d8e9f", true},
      {"", false},
      {"two words", false},
      {"line\nbreak", false},
      {std::string("nul\0byte", 8), false},
      {std::string(256, 'a'), true},
      {std::string(257, 'a'), false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& [token, valid] : cases) EXPECT_EQ(valid_activation_token(token), valid) << token;
}

}  // namespace
}  // namespace mv::window
