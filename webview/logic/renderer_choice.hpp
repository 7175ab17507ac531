#pragma once
// The engine's renderer chosen for the machine the client finds: which GL
// the machine offers (from facts that cost microseconds to gather: no GL
// context is ever created for this), and the engine settings that draw
// pages best on it. On a machine with a working GPU the engine keeps its
// own defaults.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::webview {

enum class GraphicsKind {
  Gpu,         // a render node with a hardware driver: the engine's defaults
  SoftwareGl,  // a render node, but GL is rasterised on the CPU (forced by the player's Mesa variables, or a
               // render node of a driver without GL acceleration)
  NoGpu,       // no render node at all: any GL there is rasterised on the CPU
};

struct GraphicsFacts {
  // The kernel driver of each /dev/dri/renderD* node, in name order; an
  // empty name when the driver could not be read.
  std::vector<std::string> render_node_drivers;
  // Mesa's variables as the player set them (absent when unset).
  std::optional<std::string> libgl_always_software;
  std::optional<std::string> gallium_driver;
  std::optional<std::string> mesa_loader_driver_override;
  // Logical processors the process may run on.
  unsigned processors = 0;
};

GraphicsKind graphics_kind(const GraphicsFacts& facts);

struct EnvironmentSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvironmentSetting&) const = default;
};

struct RendererChoice {
  // Set in the process environment at start, before the engine reads them;
  // the web processes inherit them.
  std::vector<EnvironmentSetting> environment;
  // The web view's 2D canvas acceleration setting; absent: engine default.
  std::optional<bool> canvas_acceleration;
  // Paint each frame the engine delivers as soon as it arrives, instead of
  // at the toolkit's next frame tick (applied on X11 displays only).
  bool paint_on_arrival = false;
  bool operator==(const RendererChoice&) const = default;
};

// Looks up a variable of the environment the player started the client in.
using PlayerEnvironment = std::function<std::optional<std::string>(std::string_view name)>;

// The choice for a machine of this kind. Whatever the player set wins: when
// the player set any of the engine's renderer variables (whatever its
// value), the player chose the renderer and the client adds no engine
// setting of its own. How the client's own window is painted (from an image
// surface, and on arrival) is not the engine's renderer: it follows the
// machine, and only a GDK_RENDERING the player set wins over it.
RendererChoice choose_renderer(GraphicsKind kind, unsigned processors, const PlayerEnvironment& player);

}  // namespace mv::webview
