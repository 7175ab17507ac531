#pragma once
// Reading the JSON arguments of a page command. Every failure names the
// command and the argument so the page sees what it got wrong.
//
// A value is taken only when it fits the target type exactly: a number is
// never wrapped, truncated or rounded into an integer type, and a value of
// the wrong kind is refused whether the argument is required or optional.

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv::bridge {

// What a synchronous command answers: a JSON value or a rejection text.
using CommandResult = std::expected<nlohmann::json, std::string>;

inline std::string invalid_arg(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

namespace args_detail {

template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// The offending value as the page wrote it, cut short so that a large
// argument does not come back whole in the rejection.
inline std::string shown(const nlohmann::json& value) {
  constexpr std::size_t kMaxShown = 64;
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.size() <= kMaxShown ? text : text.substr(0, kMaxShown) + "...";
}

inline std::string refused(std::string_view expected, const nlohmann::json& value) {
  return "expected " + std::string(expected) + ", got " + shown(value);
}

// T from a JSON number that is a whole number inside T's range. A number
// written with a fraction or an exponent ("3.0", "1e3") counts when its
// value is whole.
template <Integer T>
std::expected<T, std::string> to_integer(const nlohmann::json& value) {
  using Limits = std::numeric_limits<T>;
  const std::string expected =
      "an integer from " + std::to_string(Limits::min()) + " to " + std::to_string(Limits::max());
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (std::in_range<T>(n)) return static_cast<T>(n);
  } else if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (std::in_range<T>(n)) return static_cast<T>(n);
  } else if (value.is_number_float()) {
    double d = value.get<double>();
    // Both bounds are powers of two, so they are exact as doubles.
    const double upper = std::ldexp(1.0, Limits::digits);  // one past the maximum
    const double lower = Limits::is_signed ? -upper : 0.0;
    if (std::isfinite(d) && d == std::trunc(d) && d >= lower && d < upper) return static_cast<T>(d);
  }
  return std::unexpected(refused(expected, value));
}

template <typename T>
std::expected<T, std::string> convert(const nlohmann::json& value);

template <typename V>
std::expected<V, std::string> to_vector(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(refused("an array", value));
  V out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto element = convert<typename V::value_type>(value[i]);
    if (!element) return std::unexpected("element " + std::to_string(i) + ": " + element.error());
    out.push_back(std::move(*element));
  }
  return out;
}

template <typename T>
std::expected<T, std::string> convert(const nlohmann::json& value) {
  if constexpr (Integer<T>) {
    return to_integer<T>(value);
  } else if constexpr (std::same_as<T, bool>) {
    if (!value.is_boolean()) return std::unexpected(refused("true or false", value));
    return value.get<bool>();
  } else if constexpr (std::floating_point<T>) {
    if (!value.is_number()) return std::unexpected(refused("a number", value));
    auto d = value.get<double>();
    if (!std::isfinite(d) || std::abs(d) > static_cast<double>(std::numeric_limits<T>::max()))
      return std::unexpected(refused("a finite number", value));
    return static_cast<T>(d);
  } else if constexpr (std::same_as<T, std::string>) {
    if (!value.is_string()) return std::unexpected(refused("a string", value));
    return value.get<std::string>();
  } else if constexpr (is_vector<T>::value) {
    return to_vector<T>(value);
  } else {
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
}

}  // namespace args_detail

// `value` as T, or why it does not fit (without the command and key).
template <typename T>
std::expected<T, std::string> convert_arg(const nlohmann::json& value) {
  return args_detail::convert<T>(value);
}

// The member `key` of `args` as T; absent or null is refused.
template <typename T>
std::expected<T, std::string> required_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null())
    return std::unexpected(
        invalid_arg(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  auto value = convert_arg<T>(args[std::string(key)]);
  if (!value) return std::unexpected(invalid_arg(command, key, value.error()));
  return value;
}

// The member `key` of `args` as T, or nothing when absent or null. A value
// of the wrong kind is an error, never taken for absent: callers must pass
// the error on.
template <typename T>
[[nodiscard]] std::expected<std::optional<T>, std::string> optional_arg(const nlohmann::json& args,
                                                                        std::string_view command,
                                                                        std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null()) return std::optional<T>{};
  auto value = required_arg<T>(args, command, key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

}  // namespace mv::bridge
