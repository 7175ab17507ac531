#pragma once
// The channel group: pages fetch the data of a large answer or stream by its
// channel id.

#include <string_view>

#include "commands/command_context.hpp"

namespace mv::commands::channel_cmd {

// "fetch": the data of the channel named by the channel-id header, as JSON
// text or raw bytes.
bridge::CommandHandler fetch(const CommandContext& context, std::string_view command);

}  // namespace mv::commands::channel_cmd
