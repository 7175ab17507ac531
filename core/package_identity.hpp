/*
 * Holds the product's names and its parsed version, built by a factory that can fail.
 */
#pragma once

#include <expected>
#include <string>

#include "core/config.hpp"
#include "core/semver.hpp"

namespace mv {

class PackageIdentity {
 public:
  // Copies the product name and parses the configured version.
  static std::expected<PackageIdentity, std::string> from_config(const AppConfig& config);

  // The accessors return references into the object, so a caller must not keep one beyond its
  // life.
  const std::string& name() const { return name_; }
  const SemVer& version() const { return version_; }
  const std::string& authors() const { return authors_; }
  const std::string& description() const { return description_; }
  const std::string& short_name() const { return short_name_; }

 private:
  std::string name_;
  SemVer version_;
  std::string authors_;
  std::string description_;
  // The product name lower-cased byte by byte; spaces stay.
  std::string short_name_;
};

}  // namespace mv
