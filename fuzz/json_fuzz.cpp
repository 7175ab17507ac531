// The shared reader of outside JSON: both document kinds the readers build
// agree on what they accept, accepted documents stay within the nesting
// limit and read back to themselves once written, and the manifest's
// duplicate-tracking reader accepts exactly the same texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.hpp"
#include "scheme_input.hpp"
#include "updater/json_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto plain = mv::parse_json<nlohmann::json>(text);
  auto ordered = mv::parse_json<nlohmann::ordered_json>(text);
  auto document = mv::updater::parse_json_document(text);
  if (plain.has_value() != ordered.has_value() || plain.has_value() != document.has_value()) std::abort();
  if (!plain) {
    if (plain.error().empty() || plain.error() != ordered.error() || plain.error() != document.error()) std::abort();
    return 0;
  }
  if (mv::fuzz::json_depth(*ordered) > mv::kMaxJsonDepth) std::abort();
  const std::string written = ordered->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  auto again = mv::parse_json<nlohmann::ordered_json>(written);
  if (!again || *again != *ordered) std::abort();
  return 0;
}
