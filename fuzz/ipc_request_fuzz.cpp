// A request of the ipc scheme as a page could send it: headers, then body.
// Parsing never throws or crashes, the one-step and two-step parses agree,
// and an accepted JSON body is within the nesting limit and writable.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bridge/ipc_request.hpp"
#include "core/json_reader.hpp"
#include "scheme_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mv::bridge::SchemeRequest request = mv::fuzz::scheme_request(data, size);
  auto call = mv::bridge::parse_ipc_request(request);
  auto head = mv::bridge::parse_ipc_request_head(request);
  if (!call) {
    if (call.error().empty()) std::abort();
    if (head && mv::bridge::parse_ipc_body(*head, request.body)) std::abort();
    return 0;
  }
  if (!head || !mv::bridge::parse_ipc_body(*head, request.body)) std::abort();
  if (const auto* json = std::get_if<nlohmann::json>(&call->body)) {
    if (mv::fuzz::json_depth(*json) > mv::kMaxJsonDepth) std::abort();
    (void)mv::bridge::dump_json(*json);
  }
  return 0;
}
