#pragma once
// The first usable place for the updater's temporary files: each candidate
// directory is tried in order; the ones passed over are named with their
// reason in the one failure that says none could be used.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/update_error.hpp"

namespace mv::updater {

// Why a place could not be used.
struct PlaceRefused {
  std::string why;
  // A failure that ends the search at once (the place was usable, but what
  // was done there failed).
  std::optional<UpdateError> stop = std::nullopt;
  // The place is on another file system than the one the files must be on.
  bool elsewhere = false;
};

// `use(place)` gives a T, or why it could not use that place. The first T
// is the result; otherwise NoTempDir naming every place ("<place>: <why>;
// ..."), or TempDirElsewhere when every place was only on another file
// system.
template <typename T, typename Use>
std::expected<T, UpdateError> first_usable_place(const std::vector<std::filesystem::path>& places, Use&& use) {
  std::string reasons;
  bool any = false, only_elsewhere = true;
  for (const auto& place : places) {
    std::expected<T, PlaceRefused> used = use(place);
    if (used) return std::move(*used);
    if (used.error().stop) return std::unexpected(std::move(*used.error().stop));
    any = true;
    only_elsewhere = only_elsewhere && used.error().elsewhere;
    if (!reasons.empty()) reasons += "; ";
    reasons += place.string() + ": " + used.error().why;
  }
  if (any && only_elsewhere) return std::unexpected(UpdateError(UpdateErrorKind::TempDirElsewhere));
  return std::unexpected(UpdateError(UpdateErrorKind::NoTempDir, reasons));
}

}  // namespace mv::updater
