// Answers the rollout question for a population of data directories in a
// process of its own: "rollout_probe ROOT COUNT VERSION PERCENT" prints one
// character per directory ROOT/0 .. ROOT/COUNT-1, "1" when the install is
// offered VERSION at PERCENT, "0" when not. The rollout test runs a copy of
// it at another path, as a client whose program was replaced.

#include <cstdio>
#include <string>

#include "core/semver.hpp"
#include "updater/install_seed.hpp"
#include "updater/offer_decision.hpp"

int main(int argc, char** argv) {
  using namespace mv::updater;
  if (argc != 5) return 2;
  const std::string root = argv[1];
  const int count = std::stoi(argv[2]);
  const std::string version = argv[3];
  ReleaseManifest manifest;
  manifest.version = *mv::parse_semver(version);
  const std::chrono::sys_seconds start{};
  manifest.rollout = Rollout{start, std::stod(argv[4]), std::nullopt};
  const auto current = *mv::parse_semver("0.0.1");
  std::string answers;
  for (int i = 0; i < count; ++i) {
    auto loaded = load_install_seed(root + "/" + std::to_string(i));
    if (!loaded.seed) return 1;
    answers += decide_offer(true, manifest, current, install_place(*loaded.seed, version), start).offered() ? '1' : '0';
  }
  std::puts(answers.c_str());
  return 0;
}
