#include <map>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "webview/logic/renderer_choice.hpp"
#include "webview/logic/sandbox_variable.hpp"

namespace mv::webview {

// Readable failures: found by gtest through the type's namespace.
void PrintTo(const RendererChoice& choice, std::ostream* out) {
  for (const auto& setting : choice.environment) *out << setting.name << "=" << setting.value << " ";
  *out << "canvas acceleration "
       << (choice.canvas_acceleration ? (*choice.canvas_acceleration ? "on" : "off") : "engine default")
       << (choice.paint_on_arrival ? ", paints on arrival" : ", paints at the frame clock's tick");
}

namespace {

using Env = std::map<std::string, std::string, std::less<>>;

PlayerEnvironment lookup(const Env& env) {
  return [&env](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

GraphicsFacts machine(std::vector<std::string> drivers, std::optional<std::string> libgl_always_software = std::nullopt,
                      std::optional<std::string> gallium_driver = std::nullopt,
                      std::optional<std::string> loader_override = std::nullopt) {
  return {std::move(drivers), std::move(libgl_always_software), std::move(gallium_driver), std::move(loader_override)};
}

struct KindCase {
  const char* name;
  GraphicsFacts facts;
  GraphicsKind expected;
};

class GraphicsKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(GraphicsKindTest, FromMachineFacts) { EXPECT_EQ(graphics_kind(GetParam().facts), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Machines, GraphicsKindTest,
    testing::Values(
        KindCase{"no_render_node", machine({}), GraphicsKind::NoGpu},
        // Mesa's variables cannot make a GPU out of no render node.
        KindCase{"no_render_node_software_forced", machine({}, "1"), GraphicsKind::NoGpu},
        KindCase{"intel", machine({"i915"}), GraphicsKind::Gpu},
        KindCase{"amd", machine({"amdgpu"}), GraphicsKind::Gpu},
        KindCase{"proprietary", machine({"nvidia"}), GraphicsKind::Gpu},
        KindCase{"driver_link_unreadable", machine({""}), GraphicsKind::Gpu},
        KindCase{"virtual_gem_only", machine({"vgem"}), GraphicsKind::SoftwareGl},
        KindCase{"virtual_kms_only", machine({"vkms"}), GraphicsKind::SoftwareGl},
        KindCase{"virtual_gem_beside_gpu", machine({"vgem", "amdgpu"}), GraphicsKind::Gpu},
        KindCase{"libgl_always_software", machine({"i915"}, "1"), GraphicsKind::SoftwareGl},
        KindCase{"libgl_always_software_true", machine({"i915"}, "TRUE"), GraphicsKind::SoftwareGl},
        KindCase{"libgl_always_software_zero", machine({"i915"}, "0"), GraphicsKind::Gpu},
        KindCase{"libgl_always_software_empty", machine({"i915"}, ""), GraphicsKind::Gpu},
        KindCase{"gallium_llvmpipe", machine({"amdgpu"}, std::nullopt, "llvmpipe"), GraphicsKind::SoftwareGl},
        KindCase{"gallium_softpipe", machine({"amdgpu"}, std::nullopt, "softpipe"), GraphicsKind::SoftwareGl},
        KindCase{"gallium_hardware", machine({"amdgpu"}, std::nullopt, "radeonsi"), GraphicsKind::Gpu},
        KindCase{"loader_swrast", machine({"i915"}, std::nullopt, std::nullopt, "swrast"), GraphicsKind::SoftwareGl},
        KindCase{"loader_kms_swrast", machine({"i915"}, std::nullopt, std::nullopt, "kms_swrast"),
                 GraphicsKind::SoftwareGl},
        KindCase{"loader_hardware", machine({"i915"}, std::nullopt, std::nullopt, "iris"), GraphicsKind::Gpu}),
    [](const auto& info) { return std::string(info.param.name); });

const RendererChoice kEngineDefaults{};
// The player chose the engine's renderer on a machine without a usable GPU:
// no engine setting is added, but the window is still painted from an image
// surface, and frames are painted on arrival.
const RendererChoice kPlayersRenderer{{{"GDK_RENDERING", "image"}}, std::nullopt, true};
// Four processors or more: the engine's own number of painting threads.
const RendererChoice kCpuPainting{{{"GDK_RENDERING", "image"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, false, true};
// Two or three: two painting threads instead of the engine's one.
const RendererChoice kCpuPaintingTwoThreads{
    {{"GDK_RENDERING", "image"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_SKIA_CPU_PAINTING_THREADS", "2"}},
    false,
    true};

struct ChoiceCase {
  const char* name;
  GraphicsKind kind;
  unsigned processors;
  Env player;
  RendererChoice expected;
};

class RendererChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(RendererChoiceTest, ForMachineAndPlayer) {
  EXPECT_EQ(choose_renderer(GetParam().kind, GetParam().processors, lookup(GetParam().player)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, RendererChoiceTest,
    testing::Values(
        ChoiceCase{"gpu_keeps_engine_defaults", GraphicsKind::Gpu, 8, {}, kEngineDefaults},
        ChoiceCase{"no_gpu", GraphicsKind::NoGpu, 8, {}, kCpuPainting},
        ChoiceCase{"no_gpu_four_processors", GraphicsKind::NoGpu, 4, {}, kCpuPainting},
        ChoiceCase{"no_gpu_three_processors", GraphicsKind::NoGpu, 3, {}, kCpuPaintingTwoThreads},
        ChoiceCase{"no_gpu_two_processors", GraphicsKind::NoGpu, 2, {}, kCpuPaintingTwoThreads},
        ChoiceCase{"no_gpu_one_processor", GraphicsKind::NoGpu, 1, {}, kCpuPainting},
        ChoiceCase{"no_gpu_processors_unknown", GraphicsKind::NoGpu, 0, {}, kCpuPainting},
        ChoiceCase{"gpu_two_processors", GraphicsKind::Gpu, 2, {}, kEngineDefaults},
        // The player's own way of double-buffering the window wins; the
        // engine's settings are still the client's.
        ChoiceCase{
            "player_gdk_rendering",
            GraphicsKind::NoGpu,
            2,
            {{"GDK_RENDERING", "similar"}},
            {{{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_SKIA_CPU_PAINTING_THREADS", "2"}}, false, true}},
        ChoiceCase{
            "gpu_player_chose", GraphicsKind::Gpu, 2, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, kEngineDefaults},
        ChoiceCase{"player_chose_on_two_processors",
                   GraphicsKind::NoGpu,
                   2,
                   {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
                   kPlayersRenderer},
        ChoiceCase{"software_gl", GraphicsKind::SoftwareGl, 8, {}, kCpuPainting},
        // Variables that are no renderer's leave the choice alone.
        ChoiceCase{"unrelated_variables",
                   GraphicsKind::NoGpu,
                   2,
                   {{"WEBKIT_FORCE_SANDBOX", "1"}, {"LIBGL_DEBUG", "1"}},
                   kCpuPaintingTwoThreads},
        // Any renderer variable the player set, whatever its value, means
        // the player chose: the client adds nothing.
        ChoiceCase{"player_disabled_dmabuf",
                   GraphicsKind::NoGpu,
                   2,
                   {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
                   kPlayersRenderer},
        ChoiceCase{
            "player_kept_dmabuf", GraphicsKind::NoGpu, 2, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, kPlayersRenderer},
        ChoiceCase{"player_cpu_rendering_off",
                   GraphicsKind::SoftwareGl,
                   2,
                   {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
                   kPlayersRenderer},
        ChoiceCase{"player_cpu_rendering_empty",
                   GraphicsKind::NoGpu,
                   2,
                   {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", ""}},
                   kPlayersRenderer},
        ChoiceCase{"player_disabled_compositing",
                   GraphicsKind::NoGpu,
                   2,
                   {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
                   kPlayersRenderer},
        ChoiceCase{"player_forced_compositing",
                   GraphicsKind::NoGpu,
                   2,
                   {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}},
                   kPlayersRenderer},
        ChoiceCase{
            "player_forced_dmabuf", GraphicsKind::NoGpu, 2, {{"WEBKIT_FORCE_DMABUF_RENDERER", "1"}}, kPlayersRenderer},
        ChoiceCase{
            "player_forced_shm", GraphicsKind::NoGpu, 2, {{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}}, kPlayersRenderer},
        ChoiceCase{"player_cpu_threads",
                   GraphicsKind::NoGpu,
                   2,
                   {{"WEBKIT_SKIA_CPU_PAINTING_THREADS", "2"}},
                   kPlayersRenderer},
        ChoiceCase{"player_gpu_threads",
                   GraphicsKind::NoGpu,
                   2,
                   {{"WEBKIT_SKIA_GPU_PAINTING_THREADS", "0"}},
                   kPlayersRenderer}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mv::webview

namespace mv::webview {
namespace {

TEST(SandboxVariableTest, SetOnlyWhereTheEngineStillReadsIt) {
  struct Case {
    unsigned major, minor;
    bool reads;
  };
  const Case cases[] = {{2, 36, true},  {2, 38, true},  {2, 39, true}, {2, 40, false},
                        {2, 44, false}, {2, 50, false}, {3, 0, false}, {1, 99, true}};
  for (const auto& c : cases)
    EXPECT_EQ(engine_reads_sandbox_variable(c.major, c.minor), c.reads) << c.major << "." << c.minor;
}

}  // namespace
}  // namespace mv::webview
