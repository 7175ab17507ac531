/*
 * Picks the renderer settings from the machine's graphics drivers, Mesa variables and processor
 * count, and exports them as environment variables. The choice stays in g_choice, which is
 * default-constructed until choose_renderer_at_start runs. That call belongs before other threads
 * start, since setenv is not thread-safe.
 */
#include "window/renderer_setup.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace mv::window {
namespace {

RendererChoice g_choice;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The last component of the node's driver link in sysfs, such as "i915";
// empty when the link cannot be read.
std::string render_node_driver(const std::string& node) {
  std::string link = "/sys/class/drm/" + node + "/device/driver";
  char target[256];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  // readlink adds no terminating null, so the length comes from n.
  std::string path(target, std::size_t(n));
  // A target ending in "/drivers/i915" gives "i915"; with no slash, npos + 1 wraps to 0 and the
  // whole text is kept.
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

GraphicsFacts read_graphics_facts() {
  GraphicsFacts facts;
  std::vector<std::string> nodes;
  if (DIR* dir = opendir("/dev/dri")) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.starts_with("renderD")) nodes.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting puts renderD128 before renderD129 on each run.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) facts.render_node_drivers.push_back(render_node_driver(node));
  facts.libgl_always_software = environment("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = environment("GALLIUM_DRIVER");
  facts.mesa_loader_driver_override = environment("MESA_LOADER_DRIVER_OVERRIDE");
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  facts.processors = online > 0 ? unsigned(online) : 0;
  return facts;
}

void choose_renderer_at_start() {
  GraphicsFacts facts = read_graphics_facts();
  g_choice = choose_renderer(graphics_kind(facts), facts.processors,
                             [](std::string_view name) { return environment(std::string(name).c_str()); });
  // The final 0 keeps a value that is already set.
  for (const auto& setting : g_choice.environment) setenv(setting.name.c_str(), setting.value.c_str(), 0);
}

const RendererChoice& chosen_renderer() { return g_choice; }

}  // namespace mv::window
