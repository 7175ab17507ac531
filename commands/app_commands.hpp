#pragma once
// The app plugin: what the client is, and listeners for application events.

#include <string_view>

#include "commands/command_context.hpp"

namespace mv::commands {

// The version of the page bridge that "kestrel_version" reports.
inline constexpr std::string_view kKestrelVersion = "2.0.0";

namespace app_cmd {

bridge::CommandHandler version(const CommandContext& context, std::string_view command);
bridge::CommandHandler name(const CommandContext& context, std::string_view command);
bridge::CommandHandler identifier(const CommandContext& context, std::string_view command);
bridge::CommandHandler kestrel_version(const CommandContext& context, std::string_view command);
bridge::CommandHandler supports_multiple_windows(const CommandContext& context, std::string_view command);
// The package kind the executable was delivered as, or null.
bridge::CommandHandler bundle_type(const CommandContext& context, std::string_view command);
bridge::CommandHandler register_listener(const CommandContext& context, std::string_view command);
bridge::CommandHandler remove_listener(const CommandContext& context, std::string_view command);

}  // namespace app_cmd
}  // namespace mv::commands
