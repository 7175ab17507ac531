/*
 * Converts the saved window state to and from key file text, and checks whether it still fits the
 * connected monitors. Parsing is strict: a malformed or out-of-range value rejects the whole state
 * with a message instead of being repaired. Missing flags and a missing position are accepted, a
 * missing size is not.
 */
#include "window/logic/window_state.hpp"

#include <glib.h>

#include <memory>

namespace mv::window {
namespace {

constexpr const char* kGroup = "window";
constexpr const char* kWidth = "width";
constexpr const char* kHeight = "height";
constexpr const char* kX = "x";
constexpr const char* kY = "y";
constexpr const char* kMaximized = "maximized";
constexpr const char* kFullscreen = "fullscreen";

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)>;

// Takes ownership of the error and frees it, so callers must not use it afterwards. A null error
// gives a general message.
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unreadable";
  g_clear_error(&error);
  return message;
}

// Has three outcomes: an empty optional for an absent key, a value within low and high (both
// included), or a message. The caller decides whether absence is an error.
std::expected<std::optional<int>, std::string> read_int(GKeyFile* file, const char* key, int low, int high) {
  if (!g_key_file_has_key(file, kGroup, key, nullptr)) return std::nullopt;
  GError* error = nullptr;
  int value = g_key_file_get_integer(file, kGroup, key, &error);
  // The error is what tells failure apart: GLib returns 0 for an unreadable number, which is also
  // a valid position.
  if (error) return std::unexpected(take_message(error));
  if (value < low || value > high) return std::unexpected(std::string("value of key '") + key + "' out of range");
  return value;
}

std::expected<bool, std::string> read_flag(GKeyFile* file, const char* key) {
  // An absent flag means false, while a present but unreadable one is an error.
  if (!g_key_file_has_key(file, kGroup, key, nullptr)) return false;
  GError* error = nullptr;
  bool value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) return std::unexpected(take_message(error));
  return value;
}

}  // namespace

std::expected<SavedWindowState, std::string> parse_window_state(std::string_view text) {
  // The smart pointer releases the key file on every early return below.
  KeyFile file(g_key_file_new(), g_key_file_unref);
  GError* error = nullptr;
  // The length is passed along because a string_view need not be null-terminated.
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, &error))
    return std::unexpected(take_message(error));
  if (!g_key_file_has_group(file.get(), kGroup)) return std::unexpected(std::string("no group '") + kGroup + "'");

  SavedWindowState state;
  for (auto [key, target] : {std::pair{kWidth, &state.width}, std::pair{kHeight, &state.height}}) {
    // The result is nested: the outer level tells an error, the inner one an absent key. A size
    // starts at 1, so zero and negative values are refused.
    auto value = read_int(file.get(), key, 1, kMaxWindowExtent);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(std::string("no key '") + key + "'");
    *target = **value;
  }
  // Positions may be negative, as monitors can lie left of or above the origin.
  auto x = read_int(file.get(), kX, -kMaxWindowExtent, kMaxWindowExtent);
  if (!x) return std::unexpected(x.error());
  auto y = read_int(file.get(), kY, -kMaxWindowExtent, kMaxWindowExtent);
  if (!y) return std::unexpected(y.error());
  // One coordinate alone can't place a window, so half a position is refused.
  if (x->has_value() != y->has_value()) return std::unexpected("x and y must be given together");
  state.x = *x;
  state.y = *y;
  auto maximized = read_flag(file.get(), kMaximized);
  if (!maximized) return std::unexpected(maximized.error());
  auto fullscreen = read_flag(file.get(), kFullscreen);
  if (!fullscreen) return std::unexpected(fullscreen.error());
  state.maximized = *maximized;
  state.fullscreen = *fullscreen;
  return state;
}

// Writes what parse_window_state() reads back. Ranges are not checked here, so a size outside 1 to
// kMaxWindowExtent would be written but refused on reading.
std::string serialize_window_state(const SavedWindowState& state) {
  KeyFile file(g_key_file_new(), g_key_file_unref);
  g_key_file_set_integer(file.get(), kGroup, kWidth, state.width);
  g_key_file_set_integer(file.get(), kGroup, kHeight, state.height);
  // A position is written whole or not at all, as the parser demands.
  if (state.x && state.y) {
    g_key_file_set_integer(file.get(), kGroup, kX, *state.x);
    g_key_file_set_integer(file.get(), kGroup, kY, *state.y);
  }
  g_key_file_set_boolean(file.get(), kGroup, kMaximized, state.maximized);
  g_key_file_set_boolean(file.get(), kGroup, kFullscreen, state.fullscreen);
  gsize length = 0;
  // GLib hands over an allocated buffer, which is copied into the string and then freed.
  gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
  std::string text(data, length);
  g_free(data);
  return text;
}

// The window must lie wholly inside a single monitor; one that spans two does not fit. Without
// monitors the answer is false.
bool fits_a_monitor(const SavedWindowState& state, std::span<const MonitorArea> monitors) {
  for (const auto& m : monitors) {
    if (state.width > m.width || state.height > m.height) continue;
    // Without a saved position, one monitor large enough is sufficient.
    if (!state.x || !state.y) return true;
    // 64-bit sums: positions and sizes come from a file.
    const long long left = *state.x, top = *state.y;
    // Touching the far edge still fits. On a 1920 wide monitor at 0, a window 800 wide fits at x
    // 1120, ending at 1920, but not at 1121.
    if (left >= m.x && top >= m.y && left + state.width <= static_cast<long long>(m.x) + m.width &&
        top + state.height <= static_cast<long long>(m.y) + m.height)
      return true;
  }
  return false;
}

}  // namespace mv::window
