/*
 * Runs a shell command and gathers its output until the pipe ends; a pipe that cannot be opened
 * gives an empty string.
 */
#include "test_support.hpp"

#include <array>
#include <cstdio>

namespace mv::updater {

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

}  // namespace mv::updater
