/*
 * Checks the scripts that are put into a page: their text, their order and whether they run in the
 * main frame only. The invoke script is rendered first, from the key, and then takes second place
 * in the list built for a webview, among the bootstrap, window, initialization and plugin scripts.
 * The tests also check that no placeholder survives rendering and that the key shows up in no
 * script but the invoke script.
 */
#include <gtest/gtest.h>

#include "bridge/page_scripts.hpp"
#include "bridge/script_sources.hpp"

namespace mv::bridge {
namespace {

// Full of marks that mean something in patterns or markup, but without a quote or backslash. It
// therefore appears unescaped in the rendered script, and a plain search can count it.
constexpr std::string_view kKey = "Ab.-:+=^!/*?&<>()[]{";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(InvokeScript, KeyIsOneLocalConstantAndNoPlaceholderIsLeft) {
  std::string script = render_invoke_script(kKey);
  EXPECT_EQ(count(script, kKey), 1u);
  EXPECT_NE(script.find(R"(const invokeKey = JSON.parse('"Ab.-:+=^!/*?&<>()[]{"');)"), std::string::npos);
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  EXPECT_EQ(script.find("__RAW_"), std::string::npos);
  EXPECT_NE(script.find("function processIpcMessage(message)"), std::string::npos);
}

TEST(WebviewScripts, OrderAndContents) {
  SecuritySettings security;
  // The settings are passed by address, so `security` has to outlive `inputs`.
  WebviewScriptInputs inputs{.window_label = "main",
                             .webview_label = "main",
                             .security = &security,
                             .zoom_hotkeys_enabled = true,
                             .plugin_scripts = {builtin_plugin_script("path"), builtin_plugin_script("event"),
                                                builtin_plugin_script("window")},
                             .webview_scripts = {{"own();", false}}};
  auto scripts = webview_init_scripts("INVOKE", inputs);
  // Four fixed scripts, three plugins, one script of the webview's own and the zoom script: 4 + 3
  // + 1 + 1 = 9.
  ASSERT_EQ(scripts.size(), 9u);
  EXPECT_EQ(scripts[0].text, script_sources::bootstrap);
  EXPECT_EQ(scripts[1].text, "INVOKE");
  EXPECT_NE(scripts[2].text.find(R"(currentWindow: Object.freeze({ label: JSON.parse('"main"') }))"),
            std::string::npos);
  EXPECT_NE(scripts[4].text.find("plugins, 'path'"), std::string::npos);
  EXPECT_NE(scripts[5].text.find("__KESTREL_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
  EXPECT_NE(scripts[6].text.find("data-kestrel-drag-region"), std::string::npos);
  // The function wrapper keeps names that a plugin declares at its top level out of the page's
  // global scope.
  for (int i : {4, 5, 6}) {
    EXPECT_TRUE(scripts[i].text.starts_with("(function () { ")) << i;
    EXPECT_TRUE(scripts[i].text.ends_with(" })();")) << i;
  }
  EXPECT_EQ(scripts[7].text, "own();");
  // The webview's own script keeps the flag it came with, while the seven scripts before it are
  // all for the main frame only.
  EXPECT_FALSE(scripts[7].main_frame_only);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_TRUE(scripts[i].main_frame_only) << i;
  // The zoom script comes last, and only when enabled.
  EXPECT_NE(scripts[8].text.find("set_webview_zoom"), std::string::npos);
  inputs.zoom_hotkeys_enabled = false;
  EXPECT_EQ(webview_init_scripts("INVOKE", inputs).size(), 8u);
  // `scripts` still holds the list made with zoom enabled, so this loop covers all nine.
  for (const auto& s : scripts) {
    EXPECT_EQ(s.text.find("__TEMPLATE_"), std::string::npos) << s.text.substr(0, 200);
    EXPECT_EQ(s.text.find("__RAW_"), std::string::npos) << s.text.substr(0, 200);
  }
}

TEST(InitializationScript, PartsInOrderFreezeOnlyWhenSet) {
  SecuritySettings security;
  std::string plain = render_initialization_script(security, false);
  // One marker from each part is located, and the offsets are then compared to prove the order.
  auto pattern = plain.find("__KESTREL_PATTERN__'");
  auto ipc = plain.find("'ipc'");
  auto core = plain.find("define('invoke'");
  auto events = plain.find("__internal_unstable_listeners_function_id__");
  ASSERT_NE(pattern, std::string::npos);
  EXPECT_LT(pattern, ipc);
  EXPECT_LT(ipc, core);
  EXPECT_LT(core, events);
  EXPECT_NE(plain.find(R"(deepFreeze(JSON.parse('{"pattern":"brownfield"}')))"), std::string::npos);
  // The second argument picks the scheme: false gives "http" here, true gives "https" below.
  EXPECT_NE(plain.find(R"(const protocolScheme = JSON.parse('"http"'))"), std::string::npos);
  EXPECT_EQ(plain.find("Object.freeze(Object.prototype)"), std::string::npos);
  security.freeze_prototype = true;
  std::string frozen = render_initialization_script(security, true);
  // The prototype is frozen ahead of the other parts. If the freeze were missing, find() would
  // give npos, the largest offset, and the comparison would fail as well.
  EXPECT_LT(frozen.find("Object.freeze(Object.prototype)"), frozen.find("__KESTREL_PATTERN__'"));
  EXPECT_NE(frozen.find(R"(const protocolScheme = JSON.parse('"https"'))"), std::string::npos);
}

TEST(PageScripts, ForMainWindowHasNoZoomByDefault) {
  PageScripts page_scripts(kKey);
  SecuritySettings security;
  WindowConfig window;
  auto scripts = page_scripts.for_webview(security, window, "main", {"plugin();"});
  // The four fixed scripts and one plugin; a default WindowConfig adds no zoom script.
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_EQ(scripts[1].text, page_scripts.invoke_script());
  EXPECT_EQ(scripts[4].text, "(function () { plugin(); })();");
  for (std::size_t i = 0; i < scripts.size(); ++i)
    if (i != 1) {
      // Index 1 is the invoke script, the one place where the key belongs. A key in any other
      // script would fail here.
      EXPECT_EQ(scripts[i].text.find(kKey), std::string::npos) << i;
    }
}

}  // namespace
}  // namespace mv::bridge
