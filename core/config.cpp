/*
 * Turns a JSON object into a WindowConfig and supplies the program's built-in AppConfig.
 * window_config_from_json starts from the struct's defaults and passes each field to one
 * FieldReader, which looks the key up, picks a convert overload by the field's C++ type and
 * remembers the first failure. That error is checked once, after the last read, so a bad value
 * yields an error and never a partly filled record. builtin_app_config involves no JSON parsing:
 * it sets the fields directly.
 */
#include "core/config.hpp"

#include <cctype>
#include <string_view>

#include "core/deployment.hpp"

namespace mv {
namespace {

using nlohmann::json;

// Puts a dash before each upper-case letter and lowers it: "minWidth" becomes "min-width". A
// single-word key such as "label" comes back unchanged.
std::string to_kebab(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      out += '-';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

// Lets read() tell at compile time whether a field can be emptied by a JSON null.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Reads typed members of one JSON object; the first error wins.
class FieldReader {
 public:
  explicit FieldReader(const json& obj) : obj_(obj) {}
  const std::optional<std::string>& error() const { return error_; }

  template <typename T>
  void read(std::string_view key, T& out) {
    const json* v = find(key);
    // Once an error is stored, later reads do nothing, which keeps the first message from being
    // overwritten.
    if (!v || error_) return;
    // A null empties an optional field but leaves a plain one at its default, so "width": null
    // still gives 800 and is not an error.
    if (v->is_null()) {
      if constexpr (IsOptional<T>::value) out.reset();
      return;
    }
    convert(key, *v, out);
  }

 private:
  const json* find(std::string_view key) const {
    // The camelCase spelling is tried first and wins when an object holds both. The returned
    // pointer refers into obj_, so no value is copied here.
    if (auto it = obj_.find(std::string(key)); it != obj_.end()) return &*it;
    if (auto it = obj_.find(to_kebab(key)); it != obj_.end()) return &*it;
    return nullptr;
  }
  void fail(std::string_view key, std::string_view expected) {
    error_ = "invalid type: expected " + std::string(expected) + " for key `" + std::string(key) + "`";
  }

  void convert(std::string_view key, const json& v, bool& out) {
    if (!v.is_boolean()) return fail(key, "a boolean");
    out = v.get<bool>();
  }
  void convert(std::string_view key, const json& v, double& out) {
    if (!v.is_number()) return fail(key, "a number");
    out = v.get<double>();
  }
  void convert(std::string_view key, const json& v, std::string& out) {
    if (!v.is_string()) return fail(key, "a string");
    out = v.get<std::string>();
  }
  void convert(std::string_view, const json& v, json& out) { out = v; }
  void convert(std::string_view key, const json& v, Theme& out) {
    // Comparing the JSON value itself with a string needs no type check first: a number or an
    // object is simply unequal and ends in the error.
    if (v == "light")
      out = Theme::Light;
    else if (v == "dark")
      out = Theme::Dark;
    else
      fail(key, "\"light\" or \"dark\"");
  }
  void convert(std::string_view key, const json& v, Position& out) {
    // The order of these tests matters. The const operator[] requires the key to exist, so
    // contains() has to come before it.
    if (!v.is_object() || !v.contains("x") || !v.contains("y") || !v["x"].is_number() || !v["y"].is_number())
      return fail(key, "an object with numbers x and y");
    out = {v["x"].get<double>(), v["y"].get<double>()};
  }
  void convert(std::string_view key, const json& v, PreventOverflow& out) {
    // The JSON type selects the variant's alternative: true or false is stored as a bool, while
    // {"width": 10, "height": 20} becomes an OverflowMargin. An object lacking either number is an
    // error.
    if (v.is_boolean()) {
      out = v.get<bool>();
    } else if (v.is_object() && v.contains("width") && v.contains("height") && v["width"].is_number() &&
               v["height"].is_number()) {
      out = OverflowMargin{v["width"].get<double>(), v["height"].get<double>()};
    } else {
      fail(key, "a boolean or a margin object");
    }
  }
  void convert(std::string_view key, const json& v, Rgba& out) {
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
      // Alpha starts at 255, so an array of three numbers gives an opaque colour.
      std::uint8_t c[4] = {0, 0, 0, 255};
      for (std::size_t i = 0; i < v.size(); ++i) {
        // is_number_unsigned() turns away negative numbers, fractions and strings before get()
        // converts the element.
        if (!v[i].is_number_unsigned() || v[i].get<unsigned>() > 255) return fail(key, "an RGBA colour");
        c[i] = static_cast<std::uint8_t>(v[i].get<unsigned>());
      }
      out = {c[0], c[1], c[2], c[3]};
      return;
    }
    if (v.is_string()) {
      auto s = v.get<std::string>();
      if (!s.empty() && s[0] == '#') s.erase(0, 1);
      // The digit check has to precede stoul, which would throw on text that does not start with a
      // number. With the "#" removed, "#ff800040" is read in pairs at offsets 0, 2, 4 and 6 as
      // 255, 128, 0 and 64; six digits leave alpha at 255.
      if ((s.size() == 6 || s.size() == 8) && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)); };
        out = {byte(0), byte(2), byte(4), s.size() == 8 ? byte(6) : std::uint8_t{255}};
        return;
      }
    }
    fail(key, "an RGBA colour");
  }
  void convert(std::string_view key, const json& v, std::array<std::uint8_t, 16>& out) {
    if (!v.is_array() || v.size() != 16) return fail(key, "an array of 16 bytes");
    for (std::size_t i = 0; i < 16; ++i) {
      // Elements before a bad one have already been written to out. The optional overload below
      // passes a temporary, so the configuration field itself stays untouched.
      if (!v[i].is_number_unsigned() || v[i].get<unsigned>() > 255) return fail(key, "an array of 16 bytes");
      out[i] = static_cast<std::uint8_t>(v[i].get<unsigned>());
    }
  }
  // Converts into a temporary through the overload for T and assigns only on success. An optional
  // field is therefore either left as it was or given a complete value.
  template <typename T>
  void convert(std::string_view key, const json& v, std::optional<T>& out) {
    T value{};
    convert(key, v, value);
    if (!error_) out = std::move(value);
  }

  // Held by reference, so the JSON object must outlive the reader.
  const json& obj_;
  std::optional<std::string> error_;
};

}  // namespace

std::expected<WindowConfig, std::string> window_config_from_json(const json& value) {
  if (!value.is_object()) return std::unexpected("invalid type: expected a window configuration object");
  WindowConfig c;
  // Keys that are not read below are ignored without an error. When several values are bad, the
  // order of these reads decides which one is reported.
  FieldReader r(value);
  r.read("label", c.label);
  r.read("create", c.create);
  r.read("url", c.url);
  r.read("userAgent", c.user_agent);
  r.read("dragDropEnabled", c.drag_drop_enabled);
  r.read("center", c.center);
  r.read("x", c.x);
  r.read("y", c.y);
  r.read("width", c.width);
  r.read("height", c.height);
  r.read("minWidth", c.min_width);
  r.read("minHeight", c.min_height);
  r.read("maxWidth", c.max_width);
  r.read("maxHeight", c.max_height);
  r.read("preventOverflow", c.prevent_overflow);
  r.read("resizable", c.resizable);
  r.read("maximizable", c.maximizable);
  r.read("minimizable", c.minimizable);
  r.read("closable", c.closable);
  r.read("title", c.title);
  r.read("fullscreen", c.fullscreen);
  r.read("focus", c.focus);
  r.read("focusable", c.focusable);
  r.read("transparent", c.transparent);
  r.read("maximized", c.maximized);
  r.read("visible", c.visible);
  r.read("decorations", c.decorations);
  r.read("alwaysOnBottom", c.always_on_bottom);
  r.read("alwaysOnTop", c.always_on_top);
  r.read("visibleOnAllWorkspaces", c.visible_on_all_workspaces);
  r.read("contentProtected", c.content_protected);
  r.read("skipTaskbar", c.skip_taskbar);
  r.read("windowClassname", c.window_classname);
  r.read("theme", c.theme);
  r.read("shadow", c.shadow);
  r.read("incognito", c.incognito);
  r.read("parent", c.parent);
  r.read("proxyUrl", c.proxy_url);
  r.read("zoomHotkeysEnabled", c.zoom_hotkeys_enabled);
  r.read("useHttpsScheme", c.use_https_scheme);
  r.read("devtools", c.devtools);
  r.read("backgroundColor", c.background_color);
  r.read("backgroundThrottling", c.background_throttling);
  r.read("javascriptDisabled", c.javascript_disabled);
  r.read("allowLinkPreview", c.allow_link_preview);
  r.read("dataDirectory", c.data_directory);
  r.read("dataStoreIdentifier", c.data_store_identifier);
  r.read("browserExtensionsEnabled", c.browser_extensions_enabled);
  r.read("additionalBrowserArgs", c.additional_browser_args);
  r.read("titleBarStyle", c.title_bar_style);
  r.read("trafficLightPosition", c.traffic_light_position);
  r.read("hiddenTitle", c.hidden_title);
  r.read("acceptFirstMouse", c.accept_first_mouse);
  r.read("tabbingIdentifier", c.tabbing_identifier);
  r.read("windowEffects", c.window_effects);
  r.read("disableInputAccessoryView", c.disable_input_accessory_view);
  r.read("scrollBarStyle", c.scroll_bar_style);
  r.read("activityName", c.activity_name);
  r.read("createdByActivityName", c.created_by_activity_name);
  r.read("requestedBySceneIdentifier", c.requested_by_scene_identifier);
  r.read("generalAutofillEnabled", c.general_autofill_enabled);
  if (r.error()) return std::unexpected(*r.error());
  return c;
}

// Looks the name up with find, so asking for an unknown plugin adds no entry. The result is a copy
// that the caller may change freely.
json AppConfig::plugin_config(const std::string& name) const {
  auto it = plugins.find(name);
  return it == plugins.end() ? json(nullptr) : it->second;
}

AppConfig builtin_app_config() {
  AppConfig cfg;
  cfg.product_name = "Mournvale";
  // build_context fails when this text does not parse as a version.
  cfg.version = "0.1.5";
  cfg.identifier = "com.ostrel.mournvale";

  // Fields not set here keep the WindowConfig defaults, so the window is resizable, visible and
  // decorated.
  WindowConfig main;
  main.label = std::string(kMainWindowLabel);
  main.url = std::string(deployment::game_origin());
  main.width = 1280;
  main.height = 800;
  main.min_width = 400;
  main.min_height = 600;
  main.title = "Mournvale Gaming";
  cfg.windows.push_back(std::move(main));

  // The list of key and value pairs becomes a JSON object, and json::array keeps "endpoints" a
  // list although it has a single element.
  cfg.plugins["updater"] = json{
      {"endpoints", json::array({std::string(deployment::update_endpoint())})},
      {"pubkey", std::string(deployment::release_pubkey())},
  };
  cfg.dev_url = std::string(deployment::game_origin());
  cfg.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
  return cfg;
}

}  // namespace mv
