/*
 * Holds a body to its limits with one running count. announced() comes first, since it stores the
 * length that received() later checks against.
 */
#include "updater/body_limit.hpp"

#include "updater/content_length.hpp"

namespace mv::updater {

std::optional<UpdateError> BodyLimit::announced(std::optional<std::uint64_t> length) {
  // Stored even when it is then refused; a length equal to the ceiling passes.
  announced_ = length;
  if (!length || *length <= ceiling_) return std::nullopt;
  if (excess_ == AnnouncedExcess::LikeTheBody)
    return UpdateError(UpdateErrorKind::TooLarge, what_ + " is larger than the limit of " + size_text(ceiling_));
  return UpdateError(UpdateErrorKind::TooLarge, what_ + " is " + std::to_string(*length) +
                                                    " bytes long, more than the limit of " + size_text(ceiling_));
}

std::optional<UpdateError> BodyLimit::received(std::uint64_t size) {
  received_ += size;
  // Tested before the ceiling, so a body past both limits is reported as longer than announced.
  if (announced_ && received_ > *announced_)
    return UpdateError(UpdateErrorKind::TooLarge,
                       what_ + " is longer than the " + std::to_string(*announced_) + " bytes its response announced");
  if (received_ > ceiling_)
    return UpdateError(UpdateErrorKind::TooLarge, what_ + " is larger than the limit of " + size_text(ceiling_));
  return std::nullopt;
}

}  // namespace mv::updater
