#include "webview/logic/renderer_choice.hpp"

#include <algorithm>
#include <array>

namespace mv::webview {
namespace {

// Kernel drivers that give a render node but no GL acceleration: Mesa
// rasterises on the CPU behind them.
constexpr std::array<std::string_view, 2> kSoftwareRenderDrivers = {"vgem", "vkms"};

// Mesa's names of its CPU rasterisers, as GALLIUM_DRIVER or
// MESA_LOADER_DRIVER_OVERRIDE take them.
constexpr std::array<std::string_view, 5> kSoftwareMesaDrivers = {"llvmpipe", "softpipe", "swr", "swrast",
                                                                  "kms_swrast"};

// The engine's variables that choose its renderer. When the player set any
// of them, the player chose the renderer and the client adds nothing.
constexpr std::array<std::string_view, 8> kEngineRendererVariables = {
    "WEBKIT_DISABLE_DMABUF_RENDERER",   "WEBKIT_FORCE_DMABUF_RENDERER",     "WEBKIT_DMABUF_RENDERER_FORCE_SHM",
    "WEBKIT_DISABLE_COMPOSITING_MODE",  "WEBKIT_FORCE_COMPOSITING_MODE",    "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
    "WEBKIT_SKIA_CPU_PAINTING_THREADS", "WEBKIT_SKIA_GPU_PAINTING_THREADS",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Mesa reads a boolean variable as true for "1", "y", "yes" and "true" in
// any case, and as false for anything else.
bool mesa_true(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string lower = *value;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower == "1" || lower == "y" || lower == "yes" || lower == "true";
}

bool names_software_driver(const std::optional<std::string>& value) {
  return value && listed(kSoftwareMesaDrivers, *value);
}

}  // namespace

GraphicsKind graphics_kind(const GraphicsFacts& facts) {
  if (facts.render_node_drivers.empty()) return GraphicsKind::NoGpu;
  if (mesa_true(facts.libgl_always_software) || names_software_driver(facts.gallium_driver) ||
      names_software_driver(facts.mesa_loader_driver_override))
    return GraphicsKind::SoftwareGl;
  bool any_hardware = std::any_of(facts.render_node_drivers.begin(), facts.render_node_drivers.end(),
                                  [](const std::string& driver) { return !listed(kSoftwareRenderDrivers, driver); });
  return any_hardware ? GraphicsKind::Gpu : GraphicsKind::SoftwareGl;
}

RendererChoice choose_renderer(GraphicsKind kind, unsigned processors, const PlayerEnvironment& player) {
  if (kind == GraphicsKind::Gpu) return {};
  // The toolkit paints a window on a 60 Hz grid of its own, and the engine
  // renders its next frame at its own next 60 Hz tick once the previous
  // frame was painted. Where rendering a frame takes much of the interval
  // (GL on the CPU), a frame that arrives just after a toolkit tick waits
  // most of an interval to be painted and the engine misses its next tick:
  // depending on how the two grids happened to fall at start, the game
  // settles below 60 frames per second. Painting on arrival leaves the
  // engine's tick the only pace.
  RendererChoice choice;
  choice.paint_on_arrival = true;
  // The toolkit double-buffers each paint of the window in a surface like
  // the window's: on X11 a pixmap of the X server, which the server
  // allocates, fills from the engine's frame and frees again for every
  // frame. Where the frame is already in the client's memory (no GPU: the
  // engine hands it over in shared memory), an image surface in the client
  // costs the server one upload per frame instead; with the pixmap the X
  // server took most of a core at 30 to 40 frames per second.
  if (!player("GDK_RENDERING")) choice.environment.push_back({"GDK_RENDERING", "image"});
  for (std::string_view name : kEngineRendererVariables)
    if (player(name)) return choice;
  // Where GL is rasterised on the CPU, the engine's GPU painting and its
  // accelerated 2D canvas go through that rasteriser: its own CPU painting
  // and an unaccelerated canvas cost less per frame. The compositor and
  // WebGL keep the GL path: the engine's non-composited mode (the DMA-BUF
  // renderer or hardware acceleration turned off) saves memory but draws
  // WebGL at about two thirds of the frame rate.
  choice.environment.push_back({"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"});
  // The engine paints on half the processors; with fewer than four that is
  // one thread, which leaves pages with many repainted layers (CSS
  // animations of colours) slower than with GPU painting.
  if (processors >= 2 && processors < 4) choice.environment.push_back({"WEBKIT_SKIA_CPU_PAINTING_THREADS", "2"});
  choice.canvas_acceleration = false;
  return choice;
}

}  // namespace mv::webview
