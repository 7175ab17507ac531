#include "webview/storage_api.hpp"

#include <array>
#include <string>
#include <string_view>

namespace mv::webview {
namespace {

constexpr std::array<std::string_view, 2> kStorageFeatures{"StorageAPI", "StorageAPIEstimate"};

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

}  // namespace mv::webview
