// The update check of N starts of a client against one endpoint, as the
// updater runs it at every start: read what the folders keep, ask the host,
// keep what the answer brings. With --today the client keeps nothing and
// asks without validators, as clients did before they kept the manifest.
//   mv_bench_revalidation --endpoint URL --starts N --folder DIR [--today]
// Prints one line per outcome kind: "offered N", "none N", "failed N".

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/semver.hpp"
#include "core/updater_settings.hpp"
#include "updater/update_check.hpp"
#include "updater/update_checker.hpp"
#include "updater/update_memory.hpp"

namespace {

std::string arg(int argc, char** argv, const char* name, const char* fallback = nullptr) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return argv[i + 1];
  if (!fallback) {
    std::fprintf(stderr, "missing %s\n", name);
    std::exit(2);
  }
  return fallback;
}

bool flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == name) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mv;
  const std::string folder = arg(argc, argv, "--folder");
  const int starts = std::stoi(arg(argc, argv, "--starts"));
  const bool today = flag(argc, argv, "--today");
  UpdaterSettings settings;
  settings.endpoints = {arg(argc, argv, "--endpoint")};
  settings.pubkey = arg(argc, argv, "--pubkey");
  const updater::UpdateFolders folders{folder + "/data", folder + "/cache"};
  const auto quiet = [](const std::string&) {};
  std::map<std::string, int> outcomes;
  for (int start = 0; start < starts; ++start) {
    auto checker = updater::build_update_checker("mournvale", *parse_semver("0.1.5"), settings, {});
    if (!checker) return 1;
    auto memory = updater::UpdateMemory::load(folders, quiet);
    if (!today) checker->memory = memory.check_memory();
    auto host = updater::check_host(*checker);
    if (!today) memory.remember(host, updater::wall_clock_now(), quiet);
    ++outcomes[!host.result ? "failed" : *host.result ? "offered" : "none"];
  }
  for (const auto& [kind, n] : outcomes) std::printf("%s %d\n", kind.c_str(), n);
  return 0;
}
