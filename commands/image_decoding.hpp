#pragma once
// Decoding image files (PNG, JPEG, ICO and the other formats gdk-pixbuf
// knows) into RGBA images for the image plugin.

#include <expected>
#include <memory>
#include <span>
#include <string>

#include "bridge/image.hpp"

namespace mv::commands {

std::expected<std::shared_ptr<bridge::Image>, std::string> decode_image(std::span<const unsigned char> bytes);
std::expected<std::shared_ptr<bridge::Image>, std::string> load_image_file(const std::string& path);

}  // namespace mv::commands
