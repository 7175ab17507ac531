#include "core/stderr_line.hpp"

#include <cstdio>
#include <string>

namespace mv {

void write_stderr_line(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace mv
