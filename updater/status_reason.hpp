#pragma once

#include <optional>
#include <string_view>

namespace mv::updater {

// The standard reason phrase of an HTTP status code ("Not Found" for 404),
// or nothing for a code without one.
std::optional<std::string_view> status_reason(long status);

}  // namespace mv::updater
