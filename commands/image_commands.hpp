#pragma once
// The image plugin and the resources plugin: images held for pages in the
// resource table, and releasing what a page holds.

#include <string_view>

#include "commands/command_context.hpp"

namespace mv::commands {

namespace image_cmd {

// "new" {rgba, width, height}: a resource id.
bridge::CommandHandler make(const CommandContext& context, std::string_view command);
// "size" {rid}: {width, height}.
bridge::CommandHandler size(const CommandContext& context, std::string_view command);
// "rgba" {rid}: the pixels as raw bytes.
bridge::CommandHandler rgba(const CommandContext& context, std::string_view command);
// "from_bytes": an image file given as the raw body or as {bytes}.
bridge::CommandHandler from_bytes(const CommandContext& context, std::string_view command);
// "from_path" {path}: an image file read from disk.
bridge::CommandHandler from_path(const CommandContext& context, std::string_view command);

}  // namespace image_cmd

namespace resources_cmd {

// "close" {rid}: releases the resource.
bridge::CommandHandler close(const CommandContext& context, std::string_view command);

}  // namespace resources_cmd
}  // namespace mv::commands
