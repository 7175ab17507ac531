// Request URIs of the local content scheme: every one is answered with
// status 200 or 500, and always with the window origin's CORS header.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/local_scheme.hpp"
#include "core/asset_table.hpp"
#include "core/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const mv::bridge::LocalSchemeSettings settings{mv::bridge::LocalContent::from(mv::AssetTable::builtin()),
                                                        mv::SecuritySettings{}, "https://play.example"};
  const std::string uri(reinterpret_cast<const char*>(data), size);
  auto response = mv::bridge::handle_local_request(uri, settings);
  if (response.status != 200 && response.status != 500) std::abort();
  if (mv::bridge::find_header(response.headers, "Access-Control-Allow-Origin") != "https://play.example") std::abort();
  if (!mv::bridge::find_header(response.headers, "Content-Type")) std::abort();
  return 0;
}
