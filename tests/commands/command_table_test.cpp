#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatch.hpp"
#include "bridge/page_scripts.hpp"
#include "commands/command_table.hpp"

namespace mv::commands {
namespace {

using bridge::CommandGrant;
using bridge::LocalContext;
using bridge::LocalOrigin;
using bridge::Origin;
using bridge::RemoteOrigin;

// The allowed table as it stood before it was generated from the command
// table, written out by hand: every command the local page of the window
// "main" may call, by plugin. Each has exactly one grant: local context,
// window pattern "main", no web view pattern, no scope.
const std::map<std::string, std::vector<std::string>> kTodaysGrants = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "kestrel_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// The plugins start-up registered, in order, before the list was derived
// from the command table. "tray" has granted commands but no plugin.
const std::vector<std::string> kTodaysRegistrationOrder = {
    "updater", "path", "event", "window", "webview", "app", "resources", "image", "menu", "__KESTREL_CHANNEL__"};

std::string full_name(std::string_view plugin, std::string_view command) {
  return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

std::set<std::string> todays_names() {
  std::set<std::string> out;
  for (const auto& [plugin, commands] : kTodaysGrants)
    for (const auto& command : commands) out.insert(full_name(plugin, command));
  return out;
}

TEST(CommandTable, GeneratedPermissionTablesAreTodays) {
  auto authority = permission_authority();
  EXPECT_FALSE(authority->has_app_manifest());
  EXPECT_TRUE(authority->denied().empty());
  std::set<std::string> generated;
  for (const auto& [name, grants] : authority->allowed()) {
    generated.insert(name);
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_TRUE(std::holds_alternative<LocalContext>(grants[0].context)) << name;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(grants[0].webviews.empty()) << name;
    EXPECT_FALSE(grants[0].scope_id) << name;
  }
  EXPECT_EQ(generated, todays_names());
}

// Every command of the table, granted or not, is refused to the remote site
// and to a window of another label, and granted to the local page of "main"
// exactly when today's table grants it.
TEST(CommandTable, DecisionsForEveryRow) {
  auto authority = permission_authority();
  const std::set<std::string> granted = todays_names();
  const Origin local = LocalOrigin{};
  const Origin remote = RemoteOrigin{"http://127.0.0.1:47801/"};
  for (const CommandRow& row : command_table()) {
    std::string name = full_name(row.plugin, row.command);
    EXPECT_EQ(authority->resolve_access(name, "main", "main", local).has_value(), granted.contains(name)) << name;
    EXPECT_FALSE(authority->resolve_access(name, "main", "main", remote)) << name;
    EXPECT_FALSE(authority->resolve_access(name, "second", "second", local)) << name;
  }
}

TEST(CommandTable, BuiltinTableHas96LocalGrantsForWindowMain) {
  auto table = permission_authority()->allowed();
  EXPECT_EQ(table.size(), 96u);
  std::map<std::string, int> per_plugin;
  for (const auto& [name, grants] : table) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    per_plugin[name.substr(7, name.find('|') - 7)]++;
  }
  std::map<std::string, int> want = {{"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
                                     {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_plugin, want);
  for (const char* absent : {"plugin:window|start_dragging", "plugin:webview|set_webview_zoom",
                             "plugin:window|set_title", "plugin:__KESTREL_CHANNEL__|fetch"})
    EXPECT_FALSE(table.contains(absent)) << absent;
  for (const char* present : {"plugin:window|internal_toggle_maximize", "plugin:app|kestrel_version",
                              "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:updater|download_and_install"})
    EXPECT_TRUE(table.contains(present)) << present;
}

struct Outcome {
  const char* command;
  const char* window;
  Origin origin;
  bool granted;
};

TEST(CommandTable, OutcomesForTheMainWindow) {
  auto authority = permission_authority();
  const Origin local = LocalOrigin{};
  const Origin remote = RemoteOrigin{"http://127.0.0.1:47801/"};
  Outcome cases[] = {
      {"plugin:window|title", "main", local, true},
      {"plugin:window|set_title", "main", local, false},
      {"plugin:app|version", "main", local, true},
      {"plugin:app|version", "main", remote, false},
      {"plugin:window|title", "second", local, false},
      {"plugin:tray|set_title", "main", local, true},
      {"plugin:__KESTREL_CHANNEL__|fetch", "main", remote, false},
      {"greet", "main", local, false},
  };
  for (const auto& c : cases) {
    auto grants = authority->resolve_access(c.command, c.window, c.window, c.origin);
    EXPECT_EQ(grants.has_value(), c.granted) << c.command << " in " << c.window;
  }
}

TEST(CommandTable, RowsAreUnique) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const CommandRow& row : command_table())
    EXPECT_TRUE(seen.emplace(row.plugin, row.command).second) << row.plugin << "|" << row.command;
}

// What the local page of "main" gets for `name`: the JSON text of a
// success, or the message of a rejection.
std::string answer_to_local_page(const bridge::Dispatcher& dispatcher, const std::string& name) {
  std::optional<bridge::InvokeResponse> answer;
  bridge::InvokeRequest request{.cmd = name,
                                .callback = 1,
                                .error = 2,
                                .url = "kestrel://localhost/",
                                .body = nlohmann::json::object(),
                                .headers = {},
                                .invoke_key = "key"};
  bridge::on_message(
      dispatcher, request, "main", "main",
      [&](const std::string&, bridge::InvokeResponse r, std::uint32_t, std::uint32_t) { answer = std::move(r); });
  if (!answer) return "<no answer>";
  if (const auto* json = std::get_if<bridge::InvokeResponse::Json>(&answer->value)) return json->text;
  const auto* failure = std::get_if<bridge::InvokeResponse::Failure>(&answer->value);
  return failure && failure->value.is_string() ? failure->value.get<std::string>() : "<not a rejection>";
}

// The plugins as start-up registers them, built from a context in which
// nothing is running, behind the generated permission tables.
struct RegisteredCommands : ::testing::Test {
  std::shared_ptr<bridge::PluginStore> store = std::make_shared<bridge::PluginStore>();
  bridge::Dispatcher dispatcher{"key", permission_authority(), store, {}};

  RegisteredCommands() {
    CommandContext context;
    context.resources = std::make_shared<bridge::ResourceTable>();
    bridge::register_builtin_plugins(*store, plugin_factory(std::move(context)));
  }

  // The rejection the local page of "main" gets for `name`.
  std::string rejection(const std::string& name) { return answer_to_local_page(dispatcher, name); }
};

TEST_F(RegisteredCommands, PluginsAreRegisteredInTodaysOrder) {
  EXPECT_EQ(store->names(), kTodaysRegistrationOrder);
  // The three plugins with a page script add it in that order.
  std::vector<std::string> scripts;
  for (const char* plugin : {"path", "event", "window"}) {
    scripts.push_back(bridge::builtin_plugin_script(plugin));
    EXPECT_FALSE(scripts.back().empty()) << plugin;
  }
  EXPECT_EQ(store->page_scripts(), scripts);
}

// The registered plugins are exactly the plugins of the rows that have a
// handler or an unavailable answer, each once; the plugin of NoPlugin rows
// stays unregistered.
TEST_F(RegisteredCommands, RegisteredPluginsAreThoseOfTheAnsweredRows) {
  std::set<std::string> answered, unregistered;
  for (const CommandRow& row : command_table())
    (std::holds_alternative<NoPlugin>(row.answer) ? unregistered : answered).insert(std::string(row.plugin));
  const std::vector<std::string> names = store->names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), answered);
  EXPECT_EQ(names.size(), answered.size());
  EXPECT_EQ(unregistered, std::set<std::string>{"tray"});
  for (const std::string& plugin : unregistered) EXPECT_FALSE(store->find(plugin)) << plugin;
}

// A granted command reaches its handler, or gets its explicit unavailable
// answer; none ends in "Command ... not found".
TEST_F(RegisteredCommands, EveryGrantedCommandHasAHandlerOrAnExplicitAnswer) {
  std::map<std::string, const CommandRow*> rows;
  for (const CommandRow& row : command_table()) rows[full_name(row.plugin, row.command)] = &row;
  auto authority = permission_authority();
  for (const auto& [name, grants] : authority->allowed()) {
    ASSERT_TRUE(rows.contains(name)) << name;
    const CommandRow& row = *rows[name];
    auto plugin = store->find(row.plugin);
    if (std::holds_alternative<MakeHandler>(row.answer)) {
      ASSERT_TRUE(plugin) << name;
      EXPECT_TRUE(plugin->commands.contains(row.command)) << name;
    } else if (const auto* unavailable = std::get_if<Unavailable>(&row.answer)) {
      EXPECT_FALSE(unavailable->message.empty()) << name;
      EXPECT_EQ(rejection(name), unavailable->message) << name;
    } else {
      EXPECT_FALSE(plugin) << name;
      EXPECT_EQ(rejection(name), "plugin " + std::string(row.plugin) + " not found") << name;
    }
  }
}

// The registered command maps hold exactly the rows that have a handler or
// an unavailable answer, granted or not: a row of a plugin that start-up
// never registers would be unreachable, and a handler without a row would be
// a command the table does not show.
TEST_F(RegisteredCommands, CommandMapsHoldExactlyTheAnsweredRows) {
  std::set<std::string> answered;
  for (const CommandRow& row : command_table())
    if (!std::holds_alternative<NoPlugin>(row.answer)) answered.insert(full_name(row.plugin, row.command));
  std::set<std::string> registered;
  for (const std::string& name : store->names())
    for (const auto& [command, handler] : store->find(name)->commands) registered.insert(full_name(name, command));
  EXPECT_EQ(registered, answered);
  // The channel fetch, which no page is granted, is among them.
  EXPECT_TRUE(registered.contains("plugin:__KESTREL_CHANNEL__|fetch"));
}

TEST_F(RegisteredCommands, UnavailableCommandsAnswerWithTheirMessage) {
  EXPECT_EQ(rejection("plugin:menu|new"), "menus are not available in this client");
  EXPECT_EQ(rejection("plugin:webview|internal_toggle_devtools"), "developer tools are not available in this client");
  EXPECT_EQ(rejection("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

// A handler that answers with its command's name.
bridge::CommandHandler answers_its_name(const CommandContext&, std::string_view command) {
  return [command = std::string(command)](bridge::Invocation call) { call.resolver.resolve_json(command); };
}

// A table of plugins the client does not have: a plugin named in a row is
// registered with that row's command, in the order the rows first name it,
// and the row's grant lets the local page reach it, with nothing to add
// anywhere else.
constexpr CommandRow kNewPluginRows[] = {
    {"zeta", "ping", Grant::LocalPage, answers_its_name},
    {"tray", "new", Grant::LocalPage, NoPlugin{}},
    {"alpha", "pong", Grant::LocalPage, answers_its_name},
    {"zeta", "gone", Grant::LocalPage, Unavailable{"zeta is gone"}},
    {"omega", "off", Grant::None, Unavailable{"omega is off"}},
};

TEST(CommandTable, APluginOfANewRowIsRegisteredFromTheRowAlone) {
  EXPECT_EQ(registered_plugins(kNewPluginRows), (std::vector<std::string>{"zeta", "alpha", "omega"}));

  auto store = std::make_shared<bridge::PluginStore>();
  bridge::register_builtin_plugins(*store, plugin_factory(CommandContext{}, kNewPluginRows));
  EXPECT_EQ(store->names(), (std::vector<std::string>{"zeta", "alpha", "omega"}));

  bridge::Dispatcher dispatcher{"key", permission_authority(kNewPluginRows), store, {}};
  std::pair<const char*, const char*> cases[] = {
      {"plugin:zeta|ping", "\"ping\""},
      {"plugin:alpha|pong", "\"pong\""},
      {"plugin:zeta|gone", "zeta is gone"},
      {"plugin:tray|new", "plugin tray not found"},
      {"plugin:alpha|ping", "Command plugin:alpha|ping not allowed by ACL"},
  };
  for (auto [name, want] : cases) EXPECT_EQ(answer_to_local_page(dispatcher, name), want) << name;
  // A plugin registered only for commands no page is granted still has them.
  ASSERT_TRUE(store->find("omega"));
  EXPECT_TRUE(store->find("omega")->commands.contains("off"));
}

}  // namespace
}  // namespace mv::commands
