// The text a page posts to the script message handler: parsing never throws
// or crashes, an accepted payload is within the nesting limit and writable,
// and the transport answers or reports every message from a page URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bridge/ipc_message.hpp"
#include "bridge/ipc_transport.hpp"
#include "core/json_reader.hpp"
#include "scheme_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = mv::bridge::parse_ipc_message(text);
  if (!message) {
    if (message.error().empty()) std::abort();
    (void)mv::bridge::ipc_message_error_script(message.error());
    return 0;
  }
  if (const auto* json = std::get_if<nlohmann::json>(&message->request.body))
    if (mv::fuzz::json_depth(*json) > mv::kMaxJsonDepth) std::abort();

  // With the expected key every message is answered by exactly one script.
  // The local page may call one command, of a plugin that is not registered.
  static const auto authority =
      mv::bridge::PermissionAuthority::for_local_page(std::vector<std::string>{"plugin:app|version"});
  mv::bridge::Dispatcher dispatcher{
      message->request.invoke_key, authority, std::make_shared<mv::bridge::PluginStore>(), {}};
  int scripts = 0;
  for (const char* url : {"kestrel://localhost/", "https://play.example/"}) {
    mv::bridge::handle_ipc_script_message(
        dispatcher, text, std::string(url), {"main", "main"}, [&](std::string) { ++scripts; }, nullptr);
  }
  if (scripts != 2) std::abort();
  return 0;
}
