// Packaging tool: reads or rewrites the bundle marker of an executable.
// The client learns how it was delivered from the text
// "__KESTREL_BUNDLE_TYPE_VAR_" plus a three-letter code in its data; the
// packaging step rewrites those three letters in the staged copy, in place,
// so every other byte of the executable stays as the build made it.
//
//   stamp_bundle_kind <file> <RPM|DEB|APP>   rewrite the code in place
//   stamp_bundle_kind --read <file>          print the code
//
// Both modes insist on exactly one marker: none means the program could not
// report its kind, several mean we cannot tell which one the program reads.

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kPrefix = "__KESTREL_BUNDLE_TYPE_VAR_";
constexpr std::size_t kCodeLength = 3;
constexpr std::array<std::string_view, 3> kCodes = {"RPM", "DEB", "APP"};

bool is_code_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Offsets of the code of every marker: the prefix followed by three upper-case letters.
std::vector<std::size_t> find_markers(const std::string& data) {
  std::vector<std::size_t> found;
  for (auto pos = data.find(kPrefix); pos != std::string::npos; pos = data.find(kPrefix, pos + 1)) {
    const auto code = pos + kPrefix.size();
    if (code + kCodeLength <= data.size() &&
        std::all_of(data.begin() + code, data.begin() + code + kCodeLength, is_code_letter))
      found.push_back(code);
  }
  return found;
}

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "stamp_bundle_kind: %s\n", message.c_str());
  return 1;
}

// Finds the single marker of `path`, or reports why there is none to use.
bool single_marker(const char* path, const std::string& data, std::size_t& offset) {
  const auto markers = find_markers(data);
  if (markers.size() != 1) {
    fail(std::string(path) + ": expected exactly one bundle marker, found " + std::to_string(markers.size()));
    return false;
  }
  offset = markers.front();
  return true;
}

int read_code(const char* path) {
  std::string data;
  if (!read_file(path, data)) return fail(std::string("cannot read ") + path);
  std::size_t offset = 0;
  if (!single_marker(path, data, offset)) return 1;
  std::printf("%s\n", data.substr(offset, kCodeLength).c_str());
  return 0;
}

int write_code(const char* path, std::string_view code) {
  if (std::find(kCodes.begin(), kCodes.end(), code) == kCodes.end())
    return fail("unknown bundle code " + std::string(code) + " (expected RPM, DEB or APP)");
  std::string data;
  if (!read_file(path, data)) return fail(std::string("cannot read ") + path);
  std::size_t offset = 0;
  if (!single_marker(path, data, offset)) return 1;
  // Rewrite only the three bytes: the file keeps its inode, mode and size.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return fail(std::string("cannot open ") + path + " for writing");
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(code.data(), static_cast<std::streamsize>(code.size()));
  out.close();
  if (!out) return fail(std::string("cannot write ") + path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--read") return read_code(argv[2]);
  if (argc == 3 && argv[1][0] != '-') return write_code(argv[1], argv[2]);
  std::fprintf(stderr, "usage: stamp_bundle_kind <file> <RPM|DEB|APP>\n       stamp_bundle_kind --read <file>\n");
  return 2;
}
