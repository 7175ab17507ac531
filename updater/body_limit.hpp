#pragma once
// The length checks every response body of the updater passes: at most a
// ceiling, and never longer than its response announced. The first excess
// ends the transfer with a TooLarge failure that names the body.

#include <cstdint>
#include <optional>
#include <string>

#include "updater/update_error.hpp"

namespace mv::updater {

class BodyLimit {
 public:
  // How a failure for an announced length over the ceiling reads: with the
  // length ("is 4294967297 bytes long, more than the limit of 4 GiB") or
  // as the body's own excess ("is larger than the limit of 1 MiB").
  enum class AnnouncedExcess { NamesLength, LikeTheBody };

  // `what` names the body in the failure ("the manifest at <url>").
  BodyLimit(std::string what, std::uint64_t ceiling, AnnouncedExcess excess)
      : what_(std::move(what)), ceiling_(ceiling), excess_(excess) {}

  // The length the response announced (none when it named none); a failure
  // when it is over the ceiling.
  std::optional<UpdateError> announced(std::optional<std::uint64_t> length);
  // Counts `size` more bytes; a failure once the body is longer than
  // announced or over the ceiling.
  std::optional<UpdateError> received(std::uint64_t size);

  std::optional<std::uint64_t> announced_length() const { return announced_; }

 private:
  std::string what_;
  std::uint64_t ceiling_;
  AnnouncedExcess excess_;
  std::optional<std::uint64_t> announced_;
  std::uint64_t received_ = 0;
};

}  // namespace mv::updater
