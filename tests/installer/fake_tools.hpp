#pragma once
// Stand-ins for pkexec, zenity, kdialog and sudo, placed alone on PATH. Each
// appends one line "name arg1 arg2 ..." to the call log, keeps a copy of the
// package file it was given and of its standard input where it reads one,
// and exits with the status chosen for it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scratch.hpp"

namespace mv::test {

struct FakeTool {
  int status = 0;
  std::string output;     // written to standard output (the dialogs' password)
  std::size_t noise = 0;  // bytes of chatter written to stdout and stderr first
};

class FakeTools {
 public:
  // Tools not given are missing from PATH. "sudo" is the plain sudo, "sudo -S"
  // the one fed a password. The programs named in `real` are put on PATH as
  // they are installed on the system (the package tools that read a
  // package before it is installed).
  FakeTools(const Scratch& scratch, std::map<std::string, FakeTool> tools, const std::vector<std::string>& real = {});

  // One line per call, in order.
  std::vector<std::string> calls() const;
  // What the n-th call (from 0) read on standard input, if it read it.
  std::string stdin_of(std::size_t call) const;
  // The package file as the n-th call saw it, and its directory's mode.
  std::string package_of(std::size_t call) const;
  mode_t package_dir_mode_of(std::size_t call) const;
  std::string package_path_of(std::size_t call) const;

 private:
  fs::path bin_, log_;
  EnvOverride path_;
};

}  // namespace mv::test
