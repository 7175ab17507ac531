/*
 * Serves the page's image commands and the release of resources, all on the resource table shared
 * through the context. Creating or decoding an image puts it in the table and answers an id, which
 * the page passes back to read the size or pixels, or to close it. Each handler holds its own
 * shared pointer to the table, so the table lives as long as the handlers do.
 */
#include "commands/image_commands.hpp"

#include "bridge/image.hpp"
#include "commands/handler.hpp"
#include "commands/image_decoding.hpp"

namespace mv::commands {
namespace {

using bridge::CommandResult;
using bridge::Invocation;
using nlohmann::json;

// The bytes of an image argument: a JSON array of numbers under `key`, or
// the raw body of the call.
std::expected<std::vector<unsigned char>, std::string> image_bytes(const Invocation& call, std::string_view key) {
  // A raw body is taken whole as the image file, and key plays no part.
  if (const auto* raw = std::get_if<std::vector<unsigned char>>(&call.request.body)) return *raw;
  return bridge::required_arg<std::vector<unsigned char>>(std::get<json>(call.request.body), call.command, key);
}

// Holds a decoded image for the page and answers its resource id.
CommandResult add_image(bridge::ResourceTable& table,
                        std::expected<std::shared_ptr<bridge::Image>, std::string> image) {
  // A failed decode is passed on before the table is touched, so it leaves no entry behind.
  if (!image) return std::unexpected(image.error());
  return json(table.add(*image));
}

}  // namespace

namespace image_cmd {

bridge::CommandHandler make(const CommandContext& context, std::string_view) {
  return sync_handler([table = context.resources](const Invocation&, const json& args) -> CommandResult {
    return bridge::new_image(*table, args);
  });
}

bridge::CommandHandler size(const CommandContext& context, std::string_view) {
  return sync_handler([table = context.resources](const Invocation&, const json& args) -> CommandResult {
    return bridge::image_size(*table, args);
  });
}

bridge::CommandHandler rgba(const CommandContext& context, std::string_view) {
  // Not built on sync_handler, because success is answered with raw bytes and that wrapper can
  // only resolve JSON. The argument check is therefore repeated here.
  return [table = context.resources](Invocation call) {
    auto args = json_args(call);
    if (!args) return call.resolver.reject(args.error());
    auto pixels = bridge::image_rgba(*table, *args);
    if (!pixels) return call.resolver.reject(pixels.error());
    call.resolver.resolve(bridge::InvokeResponse::raw(std::move(*pixels)));
  };
}

bridge::CommandHandler from_bytes(const CommandContext& context, std::string_view) {
  // Also written without sync_handler, which would refuse the raw body that this command accepts.
  return [table = context.resources](Invocation call) {
    auto bytes = image_bytes(call, "bytes");
    CommandResult result =
        bytes ? add_image(*table, decode_image(*bytes)) : CommandResult(std::unexpected(bytes.error()));
    if (result)
      call.resolver.resolve_json(*result);
    else
      call.resolver.reject(result.error());
  };
}

bridge::CommandHandler from_path(const CommandContext& context, std::string_view) {
  return sync_handler([table = context.resources](const Invocation&, const json& args) -> CommandResult {
    // The first name is the command, the second the key looked up in the arguments.
    auto path = bridge::required_arg<std::string>(args, "from_path", "path");
    if (!path) return std::unexpected(path.error());
    return add_image(*table, load_image_file(*path));
  });
}

}  // namespace image_cmd

namespace resources_cmd {

bridge::CommandHandler close(const CommandContext& context, std::string_view) {
  return sync_handler([table = context.resources](const Invocation&, const json& args) -> CommandResult {
    return bridge::close_resource(*table, args);
  });
}

}  // namespace resources_cmd
}  // namespace mv::commands
