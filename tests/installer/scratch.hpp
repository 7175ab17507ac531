#pragma once
// Helpers shared by the installer tests: a scratch directory per test,
// environment overrides undone afterwards, and small file utilities.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace mv::test {

namespace fs = std::filesystem;

// A fresh directory under the system temporary directory, removed at the end.
using Scratch = TempDir;

// Sets (or, with nothing, unsets) an environment variable until destroyed.
class EnvOverride {
 public:
  EnvOverride(std::string name, std::optional<std::string> value);
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Writes the file and then gives it `mode`; the two-argument write_file and
// read_file come from the shared test support.
void write_file(const fs::path& path, std::string_view content, mode_t mode);
std::vector<unsigned char> bytes_of(const std::string& text);
// Entries of a directory, names only, sorted.
std::vector<std::string> list_dir(const fs::path& dir);
mode_t mode_of(const fs::path& path);
// Runs a shell command line; true when it exits with status 0.
bool shell(const std::string& command);
std::string quote(const std::string& text);

}  // namespace mv::test
