/*
 * Turns the configuration into an identity, failing with the parser's message when the version is
 * not valid SemVer.
 */
#include "core/package_identity.hpp"

#include <algorithm>
#include <cctype>

namespace mv {

std::expected<PackageIdentity, std::string> PackageIdentity::from_config(const AppConfig& config) {
  auto version = parse_semver(config.version);
  if (!version) return std::unexpected(version.error());
  PackageIdentity id;
  id.name_ = config.product_name;
  id.version_ = std::move(*version);
  id.short_name_ = config.product_name;
  // std::tolower is undefined for negative char values, hence the lambda's unsigned char
  // parameter.
  std::transform(id.short_name_.begin(), id.short_name_.end(), id.short_name_.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return id;
}

}  // namespace mv
