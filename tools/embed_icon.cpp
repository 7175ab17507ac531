// Build-time tool: renders the icon artwork at 32 by 32 pixels and writes it as
// a C++ source holding straight-alpha RGBA rows, or as a PNG of any size.
//   embed_icon <icon.svg> <out.cpp>
//   embed_icon <icon.svg> <out.png> <size>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: embed_icon <icon.svg> <out.cpp> | <out.png> <size>\n");
    return 2;
  }
  const int size = argc == 4 ? std::atoi(argv[3]) : 32;
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
  if (!pixbuf) {
    std::fprintf(stderr, "embed_icon: %s\n", error ? error->message : "cannot load icon");
    return 1;
  }
  if (argc == 4) {
    gboolean ok = gdk_pixbuf_save(pixbuf, argv[2], "png", &error, nullptr);
    if (!ok) std::fprintf(stderr, "embed_icon: %s\n", error ? error->message : "cannot save");
    g_object_unref(pixbuf);
    return ok ? 0 : 1;
  }
  if (gdk_pixbuf_get_width(pixbuf) != 32 || gdk_pixbuf_get_height(pixbuf) != 32 ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    std::fprintf(stderr, "embed_icon: the icon must render as 32x32 RGBA\n");
    return 1;
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
  std::string out =
      "// Generated from assets/icon.svg; do not edit.\n#include \"core/default_icon.hpp\"\n\n"
      "namespace mv {\nnamespace {\nalignas(4) constexpr std::uint8_t kPixels[DefaultIcon::kBytes] = {\n";
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32 * 4; ++x) out += std::to_string(px[y * stride + x]) + ",";
    out += "\n";
  }
  out +=
      "};\n}  // namespace\n\nstd::span<const std::uint8_t, DefaultIcon::kBytes> DefaultIcon::rgba() { return "
      "std::span<const std::uint8_t, DefaultIcon::kBytes>(kPixels, DefaultIcon::kBytes); }\n\n}  // namespace mv\n";
  g_object_unref(pixbuf);
  FILE* f = std::fopen(argv[2], "w");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "embed_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
