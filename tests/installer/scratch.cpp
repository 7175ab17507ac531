/*
 * Supports the installer tests with an environment override that remembers the previous value and
 * restores it on destruction, plus small file, directory and shell utilities.
 */
#include "scratch.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mv::test {

EnvOverride::EnvOverride(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The value is copied before the change because setenv or unsetenv may invalidate getenv's
  // pointer. A variable that was not set leaves old_ empty, so the destructor unsets it again.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

EnvOverride::~EnvOverride() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void write_file(const fs::path& path, std::string_view content, mode_t mode) {
  write_file(path, content);
  fs::permissions(path, static_cast<fs::perms>(mode));
}

std::vector<unsigned char> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list, not an exception.
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace mv::test
