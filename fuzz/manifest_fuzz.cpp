// Manifest JSON as an endpoint could send it: parsing with duplicate
// tracking, then conversion to a release manifest.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = mv::updater::parse_json_document(text);
  if (!doc) return 0;
  auto manifest = mv::updater::to_release_manifest(*doc);
  if (!manifest) return 0;
  // A converted manifest always names a version that parses back to itself.
  auto again = mv::parse_semver(manifest->version.to_string());
  if (!again || !(*again == manifest->version)) std::abort();
  (void)manifest->release_for("linux-x86_64-rpm");
  (void)manifest->release_for("linux-x86_64");
  return 0;
}
