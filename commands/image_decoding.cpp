/*
 * Decodes an image file held in memory into tightly packed RGBA, four bytes per pixel with no gaps
 * between rows. The file loader only reads the bytes and hands them to the same decoder.
 */
#include "commands/image_decoding.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace mv::commands {

std::expected<std::shared_ptr<bridge::Image>, std::string> decode_image(std::span<const unsigned char> bytes) {
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  g_autoptr(GError) error = nullptr;
  // A failed write already fills error, and a GError that is set must not be set again, so the
  // close below then gets a null pointer.
  bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // The loader must be closed even after a failed write.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  // The loader owns this pixbuf, so it is not released here and is valid only while the loader
  // lives.
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!written || !closed || !decoded)
    return std::unexpected("failed to decode image: " + std::string(error ? error->message : "unknown format"));

  // Gives a new pixbuf with an alpha channel; FALSE means that no colour is turned transparent.
  g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4)
    return std::unexpected("failed to decode image: unsupported pixel format");
  const int width = gdk_pixbuf_get_width(rgba), height = gdk_pixbuf_get_height(rgba);
  // Rows may be padded, so they are copied one by one. At width 3 a row has 12 bytes of pixels,
  // but the next starts stride bytes on.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(width) * height * 4);
  for (int row = 0; row < height; ++row)
    out.insert(out.end(), pixels + std::size_t(row) * stride,
               pixels + std::size_t(row) * stride + std::size_t(width) * 4);
  return bridge::make_image(std::move(out), std::uint32_t(width), std::uint32_t(height));
}

std::expected<std::shared_ptr<bridge::Image>, std::string> load_image_file(const std::string& path) {
  g_autofree char* contents = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error))
    return std::unexpected("failed to read image file: " + std::string(error->message));
  return decode_image({reinterpret_cast<const unsigned char*>(contents), length});
}

}  // namespace mv::commands
