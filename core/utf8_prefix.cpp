/*
 * Cuts where GLib's validator stops: at the limit, before a split or invalid character, or before
 * a zero byte.
 */
#include "core/utf8_prefix.hpp"

#include <algorithm>

#include <glib.h>

namespace mv {

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  const gchar* end = nullptr;
  g_utf8_validate_len(text.data(), std::min(text.size(), max_bytes), &end);
  return text.substr(0, static_cast<std::size_t>(end - text.data()));
}

}  // namespace mv
