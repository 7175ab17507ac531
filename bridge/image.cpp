/*
 * Keeps RGBA images for pages, which refer to them by the number the resource table gives out.
 * Creating an image checks its data and adds it to the table; the size and pixel commands take
 * that number as "rid" and look the image up again. Host code can build an image through the same
 * check without putting it in the table.
 */
#include "bridge/image.hpp"

namespace mv::bridge {
namespace {

// The shared pointer keeps the image alive for the caller even if the table drops it meanwhile.
std::expected<std::shared_ptr<Image>, std::string> image_arg(const ResourceTable& table, const nlohmann::json& args,
                                                             std::string_view command) {
  auto rid = required_arg<std::uint32_t>(args, command, "rid");
  if (!rid) return std::unexpected(rid.error());
  auto image = table.get<Image>(*rid);
  if (!image) return std::unexpected(invalid_resource_message(*rid));
  return image;
}

}  // namespace

std::expected<std::shared_ptr<Image>, std::string> make_image(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                              std::uint32_t height) {
  // Four bytes per pixel: 2 by 3 pixels need 24 bytes. A width or height of zero goes with empty
  // data.
  if (static_cast<std::uint64_t>(width) * height * 4 != rgba.size())
    return std::unexpected("invalid image: " + std::to_string(rgba.size()) + " bytes of RGBA data for " +
                           std::to_string(width) + " by " + std::to_string(height) + " pixels");
  auto image = std::make_shared<Image>();
  image->rgba = std::move(rgba);
  image->width = width;
  image->height = height;
  return image;
}

CommandResult new_image(ResourceTable& table, const nlohmann::json& args) {
  auto rgba = required_arg<std::vector<std::uint8_t>>(args, "new", "rgba");
  if (!rgba) return std::unexpected(rgba.error());
  auto width = required_arg<std::uint32_t>(args, "new", "width");
  if (!width) return std::unexpected(width.error());
  auto height = required_arg<std::uint32_t>(args, "new", "height");
  if (!height) return std::unexpected(height.error());
  auto image = make_image(std::move(*rgba), *width, *height);
  if (!image) return std::unexpected(image.error());
  // Reached only when all arguments were read and the image was accepted, so a failed call leaves
  // the table unchanged.
  return nlohmann::json(table.add(*image));
}

CommandResult image_size(const ResourceTable& table, const nlohmann::json& args) {
  auto image = image_arg(table, args, "size");
  if (!image) return std::unexpected(image.error());
  return nlohmann::json{{"width", (*image)->width}, {"height", (*image)->height}};
}

std::expected<std::vector<std::uint8_t>, std::string> image_rgba(const ResourceTable& table,
                                                                 const nlohmann::json& args) {
  auto image = image_arg(table, args, "rgba");
  if (!image) return std::unexpected(image.error());
  // Returns a copy of the pixels; the stored image stays usable for further calls.
  return (*image)->rgba;
}

}  // namespace mv::bridge
