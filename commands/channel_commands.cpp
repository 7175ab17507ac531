/*
 * Answers a page's request for stored channel data by taking the id from a request header and
 * passing the bridge's JSON text, raw bytes or error to the resolver.
 */
#include "commands/channel_commands.hpp"

#include "bridge/channels.hpp"

namespace mv::commands::channel_cmd {

bridge::CommandHandler fetch(const CommandContext&, std::string_view) {
  return [](bridge::Invocation call) {
    auto body = bridge::fetch_channel_data(bridge::find_header(call.request.headers, bridge::kChannelIdHeader));
    if (!body) return call.resolver.reject(body.error());
    // The payload is moved out of body in either branch, so body must not be read afterwards.
    if (auto* text = std::get_if<bridge::JsonText>(&*body))
      call.resolver.resolve(bridge::InvokeResponse{bridge::InvokeResponse::Json{std::move(text->text)}});
    else
      call.resolver.resolve(bridge::InvokeResponse::raw(std::move(std::get<bridge::RawBytes>(*body))));
  };
}

}  // namespace mv::commands::channel_cmd
