// Prints the package kind recorded in this executable's bundle marker, or
// "none". Packaging and tests patch the marker in a copy of this program and
// read back what the updater library makes of it.

#include <cstdio>

#include "updater/bundle_kind.hpp"

int main() {
  auto name = mv::updater::bundle_kind_name(mv::updater::bundle_kind());
  std::string_view text = name ? *name : "none";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
