/*
 * Checks that a text is a crash record of a known kind, and joins record texts into one upload
 * body. record_kind goes from the outside in: valid JSON, an object, the right format, a known
 * kind, and then no member that this kind does not list. upload_body parses nothing and puts the
 * texts in as they are, so each must already be valid JSON.
 */
#include "crash/stored_record.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "crash/record_format.hpp"

namespace mv::crash {
namespace {

// A member newly written into records must be added to one of these lists, or record_kind turns
// those records away.
constexpr std::array<std::string_view, 6> kSharedMembers = {"format", "kind", "client", "gtk", "webkitgtk", "os"};
constexpr std::array<std::string_view, 7> kClientMembers = {"signal",    "signal_name", "code",   "fault_address",
                                                            "uptime_ms", "frames",      "modules"};
constexpr std::array<std::string_view, 4> kPageMembers = {"reason", "origin", "count", "uptime_ms"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

std::expected<std::string, std::string> record_kind(std::string_view text) {
  auto document = parse_json<nlohmann::json>(text);
  if (!document) return std::unexpected("not JSON: " + document.error());
  if (!document->is_object()) return std::unexpected(std::string("not a JSON object"));
  const auto format = document->find("format");
  // A missing format and a different one are refused alike.
  if (format == document->end() || *format != kRecordFormat) return std::unexpected(std::string("unknown format"));
  const auto kind = document->find("kind");
  if (kind == document->end() || !kind->is_string()) return std::unexpected(std::string("no kind"));
  const std::string name = kind->get<std::string>();
  if (name != kClientKind && name != kPageKind) return std::unexpected("unknown kind " + name);
  for (const auto& [member, value] : document->items()) {
    // The kind decides the second list, so it has to be known first: "signal" passes in a client
    // record and is refused in a page record, while "uptime_ms" is listed for both.
    const bool known = listed(kSharedMembers, member) ||
                       (name == kClientKind ? listed(kClientMembers, member) : listed(kPageMembers, member));
    if (!known) return std::unexpected("unknown member " + member);
  }
  return name;
}

std::string upload_body(const std::vector<std::string_view>& records) {
  std::string body = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The comma goes before every record but the first; no records give "[]".
    if (i) body += ",";
    body += records[i];
  }
  return body + "]";
}

}  // namespace mv::crash
