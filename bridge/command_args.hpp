#pragma once
// Reading the JSON arguments of a page command. Every failure names the
// command and the argument so the page sees what it got wrong.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv::bridge {

// What a synchronous command answers: a JSON value or a rejection text.
using CommandResult = std::expected<nlohmann::json, std::string>;

inline std::string invalid_arg(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

// The member `key` of `args` as T; absent or null is refused.
template <typename T>
std::expected<T, std::string> required_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null())
    return std::unexpected(
        invalid_arg(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  try {
    return args[std::string(key)].get<T>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(invalid_arg(command, key, e.what()));
  }
}

// The member `key` of `args` as T, or nothing when absent or null.
template <typename T>
std::expected<std::optional<T>, std::string> optional_arg(const nlohmann::json& args, std::string_view command,
                                                          std::string_view key) {
  if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null()) return std::optional<T>{};
  auto value = required_arg<T>(args, command, key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

}  // namespace mv::bridge
