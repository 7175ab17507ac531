#pragma once
// The built-in configuration record. Built once at start-up and read-only
// afterwards.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv {

enum class Theme { Light, Dark };

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct OverflowMargin {
  double width = 0, height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
// `true` clamps to the work area; a margin clamps to the work area less it.
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct Position {
  double x = 0, y = 0;
  bool operator==(const Position&) const = default;
};

// The label of the game's window: the one whose state is kept, whose data
// directory holds the running client's lock, and whose local page is granted
// the built-in commands.
inline constexpr std::string_view kMainWindowLabel = "main";

struct WindowConfig {
  std::string label = std::string(kMainWindowLabel);
  bool create = true;
  std::string url;  // absolute external URL, or the path of an embedded asset
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Kestrel App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  bool shadow = true;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<std::string> background_throttling;  // "disabled", "suspend" or "throttle"
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  bool browser_extensions_enabled = false;
  std::optional<std::string> additional_browser_args;

  // Keys that only other operating systems use; kept at their defaults.
  std::string title_bar_style = "Visible";
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<nlohmann::json> window_effects;
  bool disable_input_accessory_view = false;
  std::string scroll_bar_style = "default";
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowConfig&) const = default;
};

// Reads a window's settings from JSON. Every multi-word key is accepted in
// camelCase and in kebab-case; absent keys keep the defaults above.
std::expected<WindowConfig, std::string> window_config_from_json(const nlohmann::json& value);

// A Content-Security-Policy: one policy text, or directive name to sources.
using CspPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

// Directives of the policy that the local scheme must leave as configured:
// `true` for all of them.
using CspModificationGuard = std::variant<bool, std::vector<std::string>>;

struct SecuritySettings {
  std::optional<CspPolicy> content_security_policy;
  CspModificationGuard dangerous_disable_asset_csp_modification = false;
  std::optional<std::vector<std::pair<std::string, std::string>>> response_headers;
  bool freeze_prototype = false;
  std::string pattern = "brownfield";
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  bool inject_global_api = false;
  bool use_gtk_application_id = false;
  std::map<std::string, nlohmann::json> plugins;
  // Development and packaging settings; never read by the running program.
  std::string frontend_dist = "./dist";
  std::string dev_url;
  std::vector<std::string> bundle_icons;

  // The plugin's own entry, or JSON null when it has none.
  nlohmann::json plugin_config(const std::string& name) const;
};

// The program's built-in configuration, filled from the deployment settings.
AppConfig builtin_app_config();

}  // namespace mv
