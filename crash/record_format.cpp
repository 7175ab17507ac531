/*
 * Builds the JSON text of crash records by joining strings, with json_string escaping the free
 * text. page_record writes a whole record around facts_members; modules_json gives only the array
 * that a client record holds. The system's id and version come from os-release through
 * parse_os_release, which lets plain words through and leaves everything else empty.
 */
#include "crash/record_format.hpp"

#include <nlohmann/json.hpp>

#include "core/data_file.hpp"
#include "crash/signal_safe_text.hpp"

namespace mv::crash {
namespace {

constexpr std::size_t kOsValueLimit = 32;
constexpr std::size_t kOsReleaseLimit = 16 * 1024;
constexpr const char* kOsReleaseFiles[] = {"/etc/os-release", "/usr/lib/os-release"};

bool plain_word(std::string_view value) {
  if (value.empty() || value.size() > kOsValueLimit) return false;
  for (char c : value) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A value as os-release writes it: bare, or in single or double quotes.
std::string unquoted(std::string_view value) {
  // At least two characters are needed, so that a lone quote is not taken as both opening and
  // closing. "12" in quotes gives 12; "Debian 12" in quotes gives an empty value, because of the
  // space.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return plain_word(value) ? std::string(value) : std::string();
}

std::string hex(std::uint64_t value) {
  // Room for "0x" and the 16 digits of the largest value, 18 in all.
  char buffer[20];
  SignalSafeText text(buffer, sizeof buffer);
  text.append_hex(value);
  return std::string(text.view());
}

}  // namespace

OsRelease parse_os_release(std::string_view text) {
  OsRelease os;
  while (!text.empty()) {
    // Without a line break, end is npos: the line is then the whole rest, and the text becomes
    // empty, which ends the loop.
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Compared at the line's start, so "VERSION_ID=" is not mistaken for "ID=". When a key is
    // repeated, the last line wins, even if its value comes out empty.
    if (line.starts_with("ID=")) os.id = unquoted(line.substr(3));
    if (line.starts_with("VERSION_ID=")) os.version_id = unquoted(line.substr(11));
  }
  return os;
}

OsRelease read_os_release() {
  for (const char* path : kOsReleaseFiles) {
    auto text = read_data_file(path, kOsReleaseLimit);
    // The first file that yields a text settles it; the second is not asked to fill in values the
    // first one lacks.
    if (text && *text) return parse_os_release(**text);
  }
  return {};
}

std::string json_string(std::string_view text) {
  // The indent of -1 keeps the output on one line. The replace handler matters: with the library's
  // default one, dump throws on bytes that are not UTF-8.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string facts_members(const RecordFacts& facts) {
  return "\"client\":{\"version\":" + json_string(facts.version) + ",\"bundle\":" + json_string(facts.bundle) +
         "},\"gtk\":" + json_string(facts.gtk) + ",\"webkitgtk\":" + json_string(facts.webkitgtk) +
         ",\"os\":{\"id\":" + json_string(facts.os.id) + ",\"version_id\":" + json_string(facts.os.version_id) + "}";
}

std::string modules_json(const std::vector<LoadedModule>& modules) {
  std::string text = "[";
  for (const auto& module : modules) {
    // A size above 1 means an entry already follows the opening bracket, so a comma is due.
    if (text.size() > 1) text += ",";
    // Addresses go in as quoted text: JSON has no hex numbers, and readers that keep numbers as
    // doubles would round large ones.
    text += "[" + json_string(module.name) + "," + json_string(module.build_id) + ",\"" + hex(module.base) + "\",\"" +
            hex(module.size) + "\"]";
  }
  return text + "]";
}

std::string page_record(const RecordFacts& facts, PageEnd reason, std::string_view origin, unsigned count,
                        std::uint64_t uptime_ms) {
  // One of two fixed words, so it needs no escaping below, unlike the origin.
  const char* why = reason == PageEnd::MemoryLimit ? "exceeded-memory-limit" : "crashed";
  return "{\"format\":" + std::to_string(kRecordFormat) + ",\"kind\":\"" + std::string(kPageKind) + "\"," +
         facts_members(facts) + ",\"reason\":\"" + why +
         "\",\"origin\":" + json_string(origin.empty() ? "other" : origin) + ",\"count\":" + std::to_string(count) +
         ",\"uptime_ms\":" + std::to_string(uptime_ms) + "}";
}

}  // namespace mv::crash
