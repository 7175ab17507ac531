/*
 * Checks the built-in application configuration, the package identity derived from it, the reading
 * of window settings from JSON, and what is captured from the command line and environment at
 * launch. Results that may be absent are asserted before they are dereferenced, so a refusal ends
 * the test instead of reading a missing value. The launch tests change the environment of the test
 * process itself, which later tests share, so they unset the variables they set before they
 * finish.
 */
#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/deployment.hpp"
#include "core/package_identity.hpp"

namespace {

using nlohmann::json;

TEST(BuiltinConfig, HoldsTheProductValues) {
  const mv::AppConfig cfg = mv::builtin_app_config();
  EXPECT_EQ(cfg.product_name, "Mournvale");
  EXPECT_EQ(cfg.version, "0.1.5");
  EXPECT_EQ(cfg.identifier, "com.ostrel.mournvale");
  EXPECT_FALSE(cfg.inject_global_api);
  EXPECT_FALSE(cfg.use_gtk_application_id);
  EXPECT_FALSE(cfg.security.content_security_policy.has_value());
  EXPECT_FALSE(cfg.security.freeze_prototype);
  EXPECT_EQ(cfg.security.pattern, "brownfield");

  // An assertion, not an expectation: windows[0] below may only be read once the vector is known
  // to hold an element.
  ASSERT_EQ(cfg.windows.size(), 1u);
  const mv::WindowConfig& w = cfg.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Mournvale Gaming");
  EXPECT_EQ(w.url, mv::deployment::game_origin());
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 400);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_TRUE(w.resizable && w.decorations && w.visible && w.drag_drop_enabled && w.create);
  EXPECT_FALSE(w.transparent || w.maximized || w.fullscreen || w.zoom_hotkeys_enabled || w.use_https_scheme);

  const json updater = cfg.plugin_config("updater");
  // updater is const, so operator[] does not insert a null for an absent key; both keys must exist
  // for these lookups to be defined.
  EXPECT_EQ(updater["endpoints"], json::array({std::string(mv::deployment::update_endpoint())}));
  EXPECT_EQ(updater["pubkey"], std::string(mv::deployment::release_pubkey()));
  // Asking for a plugin that has no settings yields a null JSON value.
  EXPECT_TRUE(cfg.plugin_config("tray").is_null());
}

TEST(BuiltinConfig, PackageIdentityParsesTheVersion) {
  auto id = mv::PackageIdentity::from_config(mv::builtin_app_config());
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->name(), "Mournvale");
  EXPECT_EQ(id->short_name(), "mournvale");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(id->version(), (mv::SemVer{0, 1, 5, {}, {}}));
  EXPECT_TRUE(id->authors().empty());
  EXPECT_TRUE(id->description().empty());

  mv::AppConfig bad = mv::builtin_app_config();
  // With only two parts the version is refused; the patch number is not filled in as 0.
  bad.version = "0.1";
  EXPECT_FALSE(mv::PackageIdentity::from_config(bad).has_value());
}

TEST(WindowConfigJson, CamelAndKebabSpellingsMeanTheSame) {
  const json camel = {{"minWidth", 300},        {"dragDropEnabled", false},
                      {"alwaysOnTop", true},    {"zoomHotkeysEnabled", true},
                      {"useHttpsScheme", true}, {"backgroundColor", "#10203040"},
                      {"theme", "dark"},        {"preventOverflow", {{"width", 5}, {"height", 6}}}};
  const json kebab = {{"min-width", 300},         {"drag-drop-enabled", false},
                      {"always-on-top", true},    {"zoom-hotkeys-enabled", true},
                      {"use-https-scheme", true}, {"background-color", "#10203040"},
                      {"theme", "dark"},          {"prevent-overflow", {{"width", 5}, {"height", 6}}}};
  auto a = mv::window_config_from_json(camel);
  auto b = mv::window_config_from_json(kebab);
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value()) << b.error();
  // Comparing the whole structs also covers keys without a check of their own below. Equality
  // alone would hold if both spellings were ignored, so the single checks show that values really
  // arrive.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->min_width, 300);
  EXPECT_FALSE(a->drag_drop_enabled);
  EXPECT_TRUE(a->always_on_top);
  // Two hex digits per channel: 10, 20, 30 and 40 become the four bytes in that order.
  EXPECT_EQ(a->background_color, (mv::Rgba{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(a->theme, mv::Theme::Dark);
  EXPECT_EQ(a->prevent_overflow, mv::PreventOverflow(mv::OverflowMargin{5, 6}));
}

TEST(WindowConfigJson, AbsentKeysKeepDefaultsAndNullClearsOptionals) {
  auto c = mv::window_config_from_json(json{{"title", "x"}, {"minHeight", nullptr}});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->title, "x");
  EXPECT_EQ(c->label, "main");
  EXPECT_FALSE(c->min_height.has_value());
  EXPECT_TRUE(c->general_autofill_enabled);
}

TEST(WindowConfigJson, RefusesWrongTypes) {
  struct Case {
    json input;
    // Text the error must contain. It is the camelCase name even when the input used the other
    // spelling: "background-color" is reported as backgroundColor.
    std::string key;
  } cases[] = {
      {{{"width", "wide"}}, "width"},
      {{{"resizable", 1}}, "resizable"},
      {{{"theme", "blue"}}, "theme"},
      {{{"background-color", "#12"}}, "backgroundColor"},
      {{{"dataStoreIdentifier", json::array({1, 2})}}, "dataStoreIdentifier"},
  };
  for (const auto& c : cases) {
    auto r = mv::window_config_from_json(c.input);
    ASSERT_FALSE(r.has_value()) << c.input.dump();
    EXPECT_NE(r.error().find(c.key), std::string::npos) << r.error();
  }
  // Settings that are not a JSON object are refused as a whole.
  EXPECT_FALSE(mv::window_config_from_json(json::array()).has_value());
}

}  // namespace

#include <cstdlib>

#include "core/launch_environment.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(LaunchEnvironment, KeepsArgumentsAndTellsEmptyFromUnset) {
  // The bytes ff and fe cannot occur in UTF-8, so the last argument shows that arguments are kept
  // as raw bytes, neither checked nor converted.
  char a0[] = "/opt/mv/mournvale", a1[] = "--x", a2[] = "\xff\xfe";
  char* argv[] = {a0, a1, a2, nullptr};
  setenv("APPIMAGE", "", 1);
  unsetenv("APPDIR");
  auto env = mv::LaunchEnvironment::capture(3, argv);
  EXPECT_EQ(env.args, (std::vector<std::string>{"/opt/mv/mournvale", "--x", "\xff\xfe"}));
  ASSERT_TRUE(env.appimage.has_value());
  EXPECT_EQ(*env.appimage, "");
  EXPECT_FALSE(env.appdir.has_value());
  setenv("APPDIR", "/tmp/.mount_x", 1);
  unsetenv("APPIMAGE");
  // The count decides how many arguments are read; the variables are read anew on each capture.
  env = mv::LaunchEnvironment::capture(1, argv);
  EXPECT_FALSE(env.appimage.has_value());
  EXPECT_EQ(env.appdir, "/tmp/.mount_x");
  unsetenv("APPDIR");
}

TEST(LaunchEnvironment, FlatpakIsTheSandboxVariableOrItsInfoFile) {
  mv::test::TempDir dir;
  const auto info = dir / "flatpak-info";
  mv::test::write_file(info, "[Application]\nname=com.ostrel.mournvale\n");
  const auto missing = dir / "missing";
  struct Case {
    const char* name;
    const char* id;
    std::string info_file;
    bool inside;
  } cases[] = {
      {"neither", nullptr, missing, false},          {"empty id", "", missing, false},
      {"id", "com.ostrel.mournvale", missing, true}, {"info file", nullptr, info, true},
      {"both", "com.ostrel.mournvale", info, true},
  };
  // A non-empty id or an existing info file is enough, and an empty id counts as none. Both inputs
  // are passed in, so this table does not depend on the environment; the captures below do.
  for (const auto& c : cases) EXPECT_EQ(mv::inside_flatpak(c.id, c.info_file.c_str()), c.inside) << c.name;

  char a0[] = "mournvale";
  char* argv[] = {a0, nullptr};
  setenv("FLATPAK_ID", "com.ostrel.mournvale", 1);
  EXPECT_TRUE(mv::LaunchEnvironment::capture(1, argv).flatpak);
  unsetenv("FLATPAK_ID");
  // This machine is no Flatpak.
  EXPECT_FALSE(mv::LaunchEnvironment::capture(1, argv).flatpak);
}

}  // namespace
