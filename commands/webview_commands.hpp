#pragma once
// The webview plugin: the open web views and where they sit in their
// windows, in physical pixels.

#include <string_view>

#include "commands/command_context.hpp"

namespace mv::commands::webview_cmd {

// [{label, windowLabel}] of every open web view.
bridge::CommandHandler get_all_webviews(const CommandContext& context, std::string_view command);
// {x, y} and {width, height} of the web view named by `label`, or of the
// caller's.
bridge::CommandHandler webview_position(const CommandContext& context, std::string_view command);
bridge::CommandHandler webview_size(const CommandContext& context, std::string_view command);

}  // namespace mv::commands::webview_cmd
