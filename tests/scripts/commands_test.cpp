/*
 * Drives the path commands, the event hub and the image resources with JSON arguments and checks
 * their results or exact error texts. Path commands run from one table. The event hub receives a
 * callback that records scripts, so the tests see deliveries as text and need no webview. Image
 * tests pass the id returned by new_image to the later calls, with the ResourceTable as the state
 * they share.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "bridge/cmd_path.hpp"
#include "bridge/event_hub.hpp"
#include "bridge/image.hpp"

namespace mv::bridge {
namespace {

using nlohmann::json;

struct PathCase {
  const char* command;
  json args;
  // A null expects some failure without fixing its text; any other value must equal the result.
  json expected;  // a string starting with "!" expects that rejection
};

TEST(PathCommands, Table) {
  // In join, the parts "/a", "b/", "../c" and "./d" form /a/b/../c/./d, which reduces to /a/c/d;
  // empty parts vanish. Normalising cannot climb above the root, so the surplus ".." in the
  // absolute path is dropped, but a relative path keeps it and gives "../b". In resolve a later
  // absolute part discards what came before: "/a" replaces "/x". The row for directory 21 requires
  // HOME to be set in the environment.
  const PathCase cases[] = {
      {"basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
      {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, "c"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"basename", {{"path", "/"}}, "!Couldn't get the basename"},
      {"dirname", {{"path", "/a/b/c"}}, "/a/b"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "a"}}, "."},
      {"dirname", {{"path", "/"}}, "!Couldn't get the parent directory"},
      {"extname", {{"path", "/a/b.tar.gz"}}, "gz"},
      {"extname", {{"path", "/a/.hidden"}}, "!Couldn't get the extension of the file"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a/b"}}, false},
      {"join", {{"paths", {"/a", "b/", "../c", "./d"}}}, "/a/c/d"},
      {"join", {{"paths", {"a", "", "b"}}}, "a/b"},
      {"normalize", {{"path", "//a/./b/../../../c/"}}, "/c"},
      {"normalize", {{"path", "a/../../b"}}, "../b"},
      {"normalize", {{"path", ""}}, "."},
      {"resolve", {{"paths", {"/x", "/a", "b", "../c"}}}, "/a/c"},
      {"resolve_directory", {{"directory", 21}, {"path", "x/y"}}, std::string(std::getenv("HOME")) + "/x/y"},
      {"resolve_directory",
       {{"directory", "Home"}, {"path", "../etc"}},
       "!cannot traverse directory, rewrite the path without the use of `../`"},
      {"resolve_directory", {{"directory", 99}}, "!unknown path"},
      {"basename", json::object(),
       "!invalid args `path` for command `basename`: command basename missing required key path"},
      {"basename", {{"path", 5}}, nullptr},  // a type error, whatever its wording
  };
  for (const auto& c : cases) {
    auto got = run_path_command(c.command, c.args, "com.ostrel.mournvale");
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // The order of these branches matters: the string test has to come before get<std::string>(),
    // which throws for the boolean results.
    if (c.expected.is_null()) {
      EXPECT_FALSE(got);
    } else if (c.expected.is_string() && c.expected.get<std::string>().starts_with("!")) {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error(), c.expected.get<std::string>().substr(1));
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.expected);
    }
  }
}

// The working directory and the home of application data vary between machines, so only the ends
// of the paths are checked. A relative part must come out absolute, and the application directory
// must end with the identifier passed in.
TEST(PathCommands, ResolveStartsAtCurrentDirectoryAndAppDirsUseIdentifier) {
  auto resolved = run_path_command("resolve", {{"paths", {"q"}}}, "id");
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->get<std::string>().starts_with("/"));
  EXPECT_TRUE(resolved->get<std::string>().ends_with("/q"));
  auto app_data = base_directory(14, "com.ostrel.mournvale");
  ASSERT_TRUE(app_data);
  EXPECT_TRUE(app_data->ends_with("/com.ostrel.mournvale"));
}

struct Evaluated {
  std::string webview, script;
};

TEST(EventHub, ListenEmitUnlisten) {
  std::vector<Evaluated> evaluated;
  EventHub hub([&](const std::string& webview, std::string script) { evaluated.push_back({webview, script}); });
  // Listening evaluates a script of its own, so the count is already 1 before anything is emitted.
  auto id = hub.listen("main", {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 55}});
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(evaluated.size(), 1u);
  EXPECT_NE(evaluated[0].script.find("handlerId: 55"), std::string::npos);

  ASSERT_TRUE(hub.emit({{"event", "ping"}, {"payload", {{"n", 1}}}}));
  ASSERT_EQ(evaluated.size(), 2u);
  EXPECT_EQ(evaluated[1].webview, "main");
  // The expected script is built with the id that listen returned, which ties the delivery to this
  // listener.
  EXPECT_EQ(evaluated[1].script, emit_script("ping", R"({"n":1})", {id->get<std::uint32_t>()}));

  // emit_to a window other than the listener's: an Any listener still hears it.
  ASSERT_TRUE(hub.emit_to({{"event", "ping"}, {"target", {{"kind", "Window"}, {"label", "x"}}}}));
  EXPECT_EQ(evaluated.size(), 3u);
  // This emit had no payload, and the script carries null in its place.
  EXPECT_NE(evaluated[2].script.find("payload: null"), std::string::npos);

  ASSERT_TRUE(hub.unlisten({{"event", "ping"}, {"eventId", *id}}));
  ASSERT_TRUE(hub.emit({{"event", "ping"}}));
  // The count stays at 3, which shows that neither the unlisten nor the emit without listeners
  // evaluates a script.
  EXPECT_EQ(evaluated.size(), 3u);  // nobody listens any more
}

TEST(EventHub, NamesAreValidatedWithBothMessages) {
  EventHub hub([](const std::string&, std::string) {});
  for (const char* command : {"listen", "unlisten", "emit", "emit_to"}) {
    // One object carries the members of all four commands, so each can be called with the same
    // arguments. The space in the event name is what they must refuse.
    json args = {{"event", "bad name"}, {"handler", 1}, {"eventId", 1}, {"target", "main"}};
    CommandResult got = std::string(command) == "listen"     ? hub.listen("main", args)
                        : std::string(command) == "unlisten" ? hub.unlisten(args)
                        : std::string(command) == "emit"     ? hub.emit(args)
                                                             : hub.emit_to(args);
    ASSERT_FALSE(got) << command;
    EXPECT_EQ(got.error(), kInvalidEventNameArgument) << command;
  }
  // The call made from the host side reports the same fault in different words and includes the
  // name itself.
  auto host = hub.emit_event("bad name", nullptr, EventTarget::any());
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error(), "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name");
}

TEST(EventHub, WindowListenerDecidesAndForgetOnNavigation) {
  std::vector<Evaluated> evaluated;
  EventHub hub([&](const std::string& webview, std::string script) { evaluated.push_back({webview, script}); });
  // A target of kind AnyLabel matches on the label, so it finds the listener registered for the
  // window "main" below, while the label "other" does not. Forgetting the webview drops its
  // listeners without an unlisten call.
  const EventTarget main{EventTarget::Kind::AnyLabel, "main"};
  EXPECT_FALSE(hub.has_listener("kestrel://close-requested", main));
  ASSERT_TRUE(hub.listen(
      "main",
      {{"event", "kestrel://close-requested"}, {"target", {{"kind", "Window"}, {"label", "main"}}}, {"handler", 1}}));
  EXPECT_TRUE(hub.has_listener("kestrel://close-requested", main));
  EXPECT_FALSE(hub.has_listener("kestrel://close-requested", EventTarget{EventTarget::Kind::AnyLabel, "other"}));
  hub.forget_webview("main");
  EXPECT_FALSE(hub.has_listener("kestrel://close-requested", main));
}

TEST(EventHub, AppListenersAreRemovedByHandler) {
  int delivered = 0;
  EventHub hub([&](const std::string&, std::string script) {
    // Counts only scripts that contain this piece of the delivery code, so other scripts the hub
    // evaluates do not disturb the number.
    if (script.find("fn && fn(") != std::string::npos) ++delivered;
  });
  ASSERT_TRUE(hub.register_app_listener("main", {{"event", "app-event"}, {"handler", 9}}));
  ASSERT_TRUE(hub.emit_to({{"event", "app-event"}, {"target", {{"kind", "App"}}}}));
  // The listener was registered from "main" but listens for the App target, so an event for the
  // window "main" passes it by and the count stays at 1.
  ASSERT_TRUE(hub.emit_to({{"event", "app-event"}, {"target", {{"kind", "Window"}, {"label", "main"}}}}));
  EXPECT_EQ(delivered, 1);
  // Removal names the event and the handler number given at registration, not an event id as
  // unlisten does.
  ASSERT_TRUE(hub.remove_app_listener("main", {{"event", "app-event"}, {"handler", 9}}));
  ASSERT_TRUE(hub.emit_to({{"event", "app-event"}, {"target", {{"kind", "App"}}}}));
  EXPECT_EQ(delivered, 1);
}

TEST(Images, NewSizeRgbaClose) {
  ResourceTable table;
  // Four bytes per pixel: 2 by 1 pixels need exactly these 8 bytes.
  std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  auto rid = new_image(table, {{"rgba", pixels}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(image_size(table, {{"rid", *rid}}).value(), (json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(image_rgba(table, {{"rid", *rid}}).value(), pixels);
  ASSERT_TRUE(close_resource(table, {{"rid", *rid}}));
  // Once closed, the id is refused by reads and by a second close alike, with the same message.
  EXPECT_EQ(image_size(table, {{"rid", *rid}}).error(), "resource id " + rid->dump() + " is invalid");
  EXPECT_EQ(close_resource(table, {{"rid", *rid}}).error(), "resource id " + rid->dump() + " is invalid");
  EXPECT_EQ(table.size(), 0u);
}

TEST(Images, PixelCountMustMatch) {
  ResourceTable table;
  // One pixel needs 4 bytes and only 3 are given.
  auto bad = new_image(table, {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid image: 3 bytes of RGBA data for 1 by 1 pixels");
  // The pixel data would fit here, but the height is missing, which is refused as well. Neither
  // failed attempt may leave an entry in the table.
  EXPECT_FALSE(new_image(table, {{"rgba", {1, 2, 3, 4}}, {"width", 1}}));
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace mv::bridge
