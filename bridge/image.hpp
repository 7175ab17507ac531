#pragma once
// Images held for pages: straight-alpha RGBA pixels, rows top to bottom.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "bridge/resource_table.hpp"

namespace mv::bridge {

struct Image : Resource {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

// An image from its pixels; the buffer must hold width * height * 4 bytes.
std::expected<std::shared_ptr<Image>, std::string> make_image(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                              std::uint32_t height);

// The image plugin's commands that need no decoder: "new" {rgba, width,
// height} answers a resource id; "size" {rid} answers {width, height}.
CommandResult new_image(ResourceTable& table, const nlohmann::json& args);
CommandResult image_size(const ResourceTable& table, const nlohmann::json& args);
// "rgba" {rid}: the pixels.
std::expected<std::vector<std::uint8_t>, std::string> image_rgba(const ResourceTable& table,
                                                                 const nlohmann::json& args);

}  // namespace mv::bridge
