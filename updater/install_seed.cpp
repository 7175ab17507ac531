/*
 * Reads the install's rollout seed back from its hexadecimal text, or draws a new one and writes
 * it. load_install_seed() hands out a new seed only after it has been written, so a failed draw or
 * write gives no seed and a line for the log instead.
 */
#include "updater/install_seed.hpp"

#include "core/random_bytes.hpp"
#include "updater/private_file.hpp"

namespace mv::updater {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Lower-case digits only, as seed_text() writes them: "A7" makes parse_seed() return none.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string seed_text(const InstallSeed& seed) {
  std::string text;
  for (std::uint8_t b : seed) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text + "\n";
}

std::optional<InstallSeed> parse_seed(std::string_view text) {
  // One line break at most is dropped; a second one, or a "\r", makes the length wrong.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.size() != 2 * kInstallSeedSize) return std::nullopt;
  InstallSeed seed{};
  for (std::size_t i = 0; i < kInstallSeedSize; ++i) {
    const int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The high digit comes first: "a7" gives 10 << 4 | 7 = 167.
    seed[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return seed;
}

LoadedSeed load_install_seed(const std::filesystem::path& data_folder) {
  const auto path = data_folder / kInstallSeedFile;
  LoadedSeed loaded;
  auto text = read_private_file(path);
  if (text && *text) {
    if (auto seed = parse_seed(**text)) return {seed, std::nullopt};
  }
  // Text that is still here failed to parse above. An absent file is an ordinary first start, so
  // it is not reported as damage.
  const bool damaged = !text || *text;
  const std::string why = !text ? text.error() : "not 32 hexadecimal digits";

  InstallSeed seed{};
  if (auto drawn = fill_random(seed); !drawn)
    return {std::nullopt, "the install's rollout seed could not be drawn (" + drawn.error() +
                              "): this install waits for every rollout to finish"};
  // Something other than a file where the seed belongs is not replaced by
  // a rename; it is taken away first.
  if (!text) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  if (auto kept = replace_private_file(path, seed_text(seed)); !kept)
    return {std::nullopt, "the install's rollout seed could not be kept (" + kept.error() +
                              "): this install waits for every rollout to finish"};
  loaded.seed = seed;
  if (damaged)
    loaded.line = "the install's rollout seed in " + path.string() + " was damaged (" + why + "): drawn anew";
  return loaded;
}

}  // namespace mv::updater
