#pragma once
// Small helpers shared by the updater tests.

#include <filesystem>
#include <string>

namespace mv::updater {

// A fresh directory under the system temporary directory, removed with its
// contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a shell command and returns its standard output.
std::string run_capture(const std::string& command);

}  // namespace mv::updater
