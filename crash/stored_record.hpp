#pragma once
// Checks a record read back from the crash folder before it is shown to the
// player or sent: it must be one JSON object of the client's format, with
// only the members the client writes. A file someone else placed there, or
// one cut short, is refused.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mv::crash {

// The record's kind ("client" or "page"), or why the text is not a record.
std::expected<std::string, std::string> record_kind(std::string_view text);

// The body of one upload: the records, each exactly as stored, in a JSON
// array in the given order.
std::string upload_body(const std::vector<std::string_view>& records);

}  // namespace mv::crash
