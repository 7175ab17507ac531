#pragma once
// The updater plugin: "check" answers null or the offered release as a
// resource; "download" streams progress events over a channel; "install"
// installs the downloaded, verified release. The work runs on the background
// runtime and answers from there.

#include <string_view>

#include "commands/command_context.hpp"

namespace mv::commands::updater_cmd {

bridge::CommandHandler check(const CommandContext& context, std::string_view command);
bridge::CommandHandler download(const CommandContext& context, std::string_view command);
bridge::CommandHandler install(const CommandContext& context, std::string_view command);
bridge::CommandHandler download_and_install(const CommandContext& context, std::string_view command);

}  // namespace mv::commands::updater_cmd
