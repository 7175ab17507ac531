#pragma once
// The embedded front-end files, stored as brotli streams in read-only data.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/deployment.hpp"

namespace mv {

// A script or style hash that a page's Content-Security-Policy allows.
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string value;  // e.g. "'sha256-...'"
};

class AssetTable {
 public:
  using Entry = deployment::AssetEntry;

  explicit AssetTable(std::span<const Entry> entries) : entries_(entries) {}
  // The table this executable was built with.
  static AssetTable builtin() { return AssetTable(deployment::assets()); }

  // Decompresses the entry whose key equals `key` exactly; nothing when the
  // key is unknown or its stored stream does not decompress.
  std::optional<std::vector<unsigned char>> get_asset(std::string_view key) const;
  // Every entry with its stored bytes, in table order.
  std::span<const Entry> entries() const { return entries_; }
  // Script and style hashes for a page: those for every page, then the page's
  // own. Both lists are empty in this program.
  std::vector<CspHash> csp_hashes(std::string_view key) const;
  // Called once when the run loop is ready; nothing to prepare.
  void setup() const {}

 private:
  std::span<const Entry> entries_;
};

}  // namespace mv
