#pragma once
// Small helpers shared by the minisign tests: files, base64 encoding through
// libsodium (so the encoder under test is never our own decoder's mirror) and
// running the minisign CLI.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mv::test {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

// Standard base64 with padding.
std::string to_base64(std::span<const unsigned char> bytes);
std::string to_base64(std::string_view text);

std::span<const unsigned char> as_bytes(std::string_view text);

// Runs minisign with the given arguments and standard input from /dev/null;
// fails the current test when it does not exit with status 0.
void run_minisign(const std::vector<std::string>& args);

// A fresh directory removed with its contents when the object goes away.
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

}  // namespace mv::test
