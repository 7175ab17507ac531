#pragma once
// JSON text parsed into a document that keeps member order and remembers
// which object members were given more than once (the document itself keeps
// one value per name, so duplicates are noted while parsing).

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv::updater {

struct JsonDocument {
  nlohmann::ordered_json value;
  // JSON pointers ("/platforms/linux-x86_64/url") of members that occurred
  // more than once in their object.
  std::set<std::string> duplicates;

  bool is_duplicate(const std::string& object_pointer, std::string_view key) const;
};

// Appends one reference token to a JSON pointer, escaping "~" and "/".
std::string json_pointer_child(const std::string& pointer, std::string_view token);

// The error is the JSON reader's message.
std::expected<JsonDocument, std::string> parse_json_document(std::string_view text);

}  // namespace mv::updater
