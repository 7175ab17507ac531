/*
 * Writes shell scripts under the tools' names into a directory that becomes the whole PATH, and
 * reads back what they logged. A script takes its number from the count of lines already in the
 * call log, then stores its package, directory mode, path and input under that number, which the
 * accessors take as the call index. Counting and appending are separate steps, so calls must not
 * overlap.
 */
#include "fake_tools.hpp"

#include <sstream>

namespace mv::test {
namespace {

// The script receives its settings in shell variables set in its header.
constexpr const char* kScriptBody = R"SH(
PATH=/usr/bin:/bin
n=$(cat "$log/calls" 2>/dev/null | wc -l)
echo "$self $*" >> "$log/calls"
eval "last=\${$#}"
if [ -f "$last" ]; then
  cp "$last" "$log/$n.package"
  stat -c %a "$(dirname "$last")" > "$log/$n.dirmode"
  echo "$last" > "$log/$n.path"
fi
if [ "$noise" -gt 0 ]; then
  head -c "$noise" /dev/zero
  head -c "$noise" /dev/zero >&2
fi
if [ "$reads_stdin" = 1 ]; then cat > "$log/$n.stdin"; fi
printf '%s' "$output"
exit "$status"
)SH";

}  // namespace

FakeTools::FakeTools(const Scratch& scratch, std::map<std::string, FakeTool> tools,
                     const std::vector<std::string>& real)
    : bin_(scratch / "fakebin"), log_(scratch / "fakelog"), path_("PATH", (scratch / "fakebin").string()) {
  fs::create_directories(bin_);
  fs::create_directories(log_);
  for (const auto& name : real) {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
      if (!fs::exists(fs::path(dir) / name)) continue;
      // The link may already be there when several FakeTools share one scratch directory, and
      // creating it again would throw.
      if (!fs::exists(bin_ / name)) fs::create_symlink(fs::path(dir) / name, bin_ / name);
      break;
    }
  }
  std::map<std::string, std::string> scripts;  // file name -> script
  for (const auto& [name, tool] : tools) {
    std::string file = name == "sudo -S" ? "sudo" : name;
    std::ostringstream vars;
    vars << "status=" << tool.status << "; output=" << quote(tool.output) << "; noise=" << tool.noise
         << "; reads_stdin=" << (name == "zenity" || name == "kdialog" || name == "sudo -S" ? 1 : 0) << "\n";
    // Both sudo flavours share one executable that picks its settings by
    // whether it was given "-S".
    std::string block = name == "sudo -S" ? "if [ \"$1\" = -S ]; then " + vars.str() + "fi\n"
                        : name == "sudo"  ? "if [ \"$1\" != -S ]; then " + vars.str() + "fi\n"
                                          : vars.str();
    // Appended, not assigned: "sudo" and "sudo -S" both land in the file sudo, each block guarded
    // by its own test of the first argument.
    scripts[file] += block;
  }
  for (const auto& [file, blocks] : scripts) {
    // The defaults come before the blocks so that a block can override them. A sudo flavour that
    // was not configured matches no block and exits with 1.
    std::string defaults = "log=" + quote(log_.string()) + "; self=" + quote(file) +
                           "; status=1; output=; noise=0; reads_stdin=0; [ \"$1\" = -S ] && reads_stdin=1\n";
    write_file(bin_ / file, "#!/bin/sh\n" + defaults + blocks + kScriptBody, 0755);
  }
}

std::vector<std::string> FakeTools::calls() const {
  std::vector<std::string> lines;
  // No log yet: no tool was called.
  if (!fs::exists(log_ / "calls")) return lines;
  std::istringstream in(read_file(log_ / "calls"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FakeTools::stdin_of(std::size_t call) const { return read_file(log_ / (std::to_string(call) + ".stdin")); }
std::string FakeTools::package_of(std::size_t call) const {
  return read_file(log_ / (std::to_string(call) + ".package"));
}
mode_t FakeTools::package_dir_mode_of(std::size_t call) const {
  // stat prints the mode in octal digits, so "700" is read in base 8 and gives 0700.
  return static_cast<mode_t>(std::stoul(read_file(log_ / (std::to_string(call) + ".dirmode")), nullptr, 8));
}
std::string FakeTools::package_path_of(std::size_t call) const {
  std::string p = read_file(log_ / (std::to_string(call) + ".path"));
  // The script's echo ended the path with a newline.
  if (!p.empty() && p.back() == '\n') p.pop_back();
  return p;
}

}  // namespace mv::test
