/*
 * Builds a bus name from a hash of the data directory's bytes and checks activation tokens one
 * character at a time.
 */
#include "core/instance_name.hpp"

#include <glib.h>

namespace mv {

std::string instance_bus_name(std::string_view identifier, std::string_view data_directory) {
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(data_directory.data()),
                                              data_directory.size());
  // D-Bus forbids a name element that starts with a digit; the "d" prevents that.
  std::string name = std::string(identifier) + ".d" + digest;
  g_free(digest);
  return name;
}

bool valid_activation_token(std::string_view token) {
  if (token.empty() || token.size() > 256) return false;
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace mv
