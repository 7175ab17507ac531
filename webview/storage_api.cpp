#include "webview/storage_api.hpp"

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/deployment.hpp"
#include "webview/logic/permission_store.hpp"

namespace mv::webview {
namespace {

constexpr std::array<std::string_view, 2> kStorageFeatures{"StorageAPI", "StorageAPIEstimate"};

// Replaces the two methods on the prototype with functions that look like
// the engine's (same names, lengths and enumerability).
constexpr const char* kPersistenceScript = R"js((function (origin) {
  if (location.origin !== origin || typeof StorageManager !== 'function') return;
  var granted = { persist: function persist() { return Promise.resolve(true); },
                  persisted: function persisted() { return Promise.resolve(true); } };
  ['persist', 'persisted'].forEach(function (name) {
    Object.defineProperty(StorageManager.prototype, name,
                          { value: granted[name], writable: true, enumerable: true, configurable: true });
  });
}))js";

}  // namespace

void enable_storage_api(WebKitSettings* settings) {
  // The engine's list is the same for the whole process; it is built once.
  static WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (std::string_view wanted : kStorageFeatures)
      if (wanted == webkit_feature_get_identifier(feature))
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
}

void grant_game_persistence(WebKitUserContentManager* manager) {
  const std::string game(deployment::game_origin());
  auto origin = web_origin(game);
  if (!origin) return;
  // The engine's patterns name no port: the host's pages get the script, and
  // the script itself leaves every origin but the game's alone.
  const std::string pattern = origin->substr(0, origin->find("://") + 3) + url_host(game) + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  const std::string source = std::string(kPersistenceScript) + "(" + nlohmann::json(*origin).dump() + ");";
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace mv::webview
