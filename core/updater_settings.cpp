/*
 * Turns the updater's JSON entry into UpdaterSettings, or into the text of the first problem met.
 * Checks run in a fixed order: the shape of the value, then endpoints, pubkey, windows and the
 * transport flags. The https rule comes last because it needs both the endpoints and the flag that
 * lifts it. Unknown keys are ignored, and the timeout and proxy fields keep their defaults here.
 */
#include "core/updater_settings.hpp"

#include <glib.h>

namespace mv {
namespace {

using nlohmann::json;

// The camel-case spelling wins when both are present; a null `kebab` means the key has one
// spelling. The result points into `obj` and must not outlive it.
const json* find_key(const json& obj, const char* camel, const char* kebab) {
  if (auto it = obj.find(camel); it != obj.end()) return &*it;
  if (kebab)
    if (auto it = obj.find(kebab); it != obj.end()) return &*it;
  return nullptr;
}

// A missing or null flag reads as false. Any other value that is no boolean, such as 1 or a quoted
// "true", is an error rather than a guess.
std::expected<bool, std::string> read_flag(const json& obj, const char* camel, const char* kebab) {
  const json* v = find_key(obj, camel, kebab);
  if (!v || v->is_null()) return false;
  if (!v->is_boolean()) return std::unexpected(std::string("invalid type: expected a boolean for `") + camel + "`");
  return v->get<bool>();
}

// Checks that the text is an absolute URL; returns its scheme.
std::expected<std::string, std::string> url_scheme(const std::string& text) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::string msg = error ? error->message : "invalid URL";
    g_clear_error(&error);
    return std::unexpected(msg);
  }
  // The scheme belongs to the GUri, so it is copied before the unref.
  std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  return scheme;
}

}  // namespace

std::expected<UpdaterSettings, std::string> parse_updater_settings(const json& value) {
  if (value.is_null()) return std::unexpected("invalid type: null, expected struct Config");
  if (!value.is_object()) return std::unexpected("invalid type: expected struct Config");
  UpdaterSettings s;

  // A missing, null or empty list is accepted and leaves `endpoints` empty.
  if (const json* eps = find_key(value, "endpoints", nullptr); eps && !eps->is_null()) {
    if (!eps->is_array()) return std::unexpected("invalid type: expected a sequence for `endpoints`");
    for (const auto& e : *eps) {
      if (!e.is_string()) return std::unexpected("invalid type: expected a URL string in `endpoints`");
      auto scheme = url_scheme(e.get<std::string>());
      if (!scheme) return std::unexpected(scheme.error());
      s.endpoints.push_back(e.get<std::string>());
    }
  }
  const json* key = find_key(value, "pubkey", nullptr);
  if (!key) return std::unexpected("missing field `pubkey`");
  if (!key->is_string()) return std::unexpected("invalid type: expected a string for `pubkey`");
  s.pubkey = key->get<std::string>();
  if (const json* w = find_key(value, "windows", nullptr); w && !w->is_null()) s.windows = *w;

  struct Flag {
    const char* camel;
    const char* kebab;
    bool TransportSettings::*field;
  };
  static constexpr Flag flags[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &TransportSettings::dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
       &TransportSettings::dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &TransportSettings::dangerous_accept_invalid_hostnames},
  };
  for (const auto& f : flags) {
    auto v = read_flag(value, f.camel, f.kebab);
    if (!v) return std::unexpected(v.error());
    s.transport.*(f.field) = *v;
  }

  // One endpoint without https refuses the whole configuration. Each endpoint parsed above
  // already, so the fallback to "" only makes a failure count as not https.
  if (!s.transport.dangerous_insecure_transport_protocol)
    for (const auto& e : s.endpoints)
      if (url_scheme(e).value_or("") != "https") return std::unexpected(kInsecureEndpointMessage);
  return s;
}

std::string plugin_config_error(const std::string& plugin, const std::string& error) {
  return "Error deserializing 'plugins." + plugin + "' within your Kestrel configuration: " + error;
}

}  // namespace mv
