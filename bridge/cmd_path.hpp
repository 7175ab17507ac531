#pragma once
// The path plugin: lexical operations on POSIX paths and the location of the
// well-known base directories.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_args.hpp"

namespace mv::bridge {

// Lexical normal form: repeated and trailing slashes dropped, "." removed,
// ".." applied to the component before it (never above the root).
std::string normalize_path(std::string_view path);

// The base directory with the given identifier (a number of the page API's
// directory list, or its name) for the application `identifier`; nothing
// when this system has no such directory.
std::optional<std::string> base_directory(const nlohmann::json& directory, std::string_view identifier);

// Runs the path command `command` ("basename", "join", ...) with `args`.
// `identifier` is the application's, for the application directories.
CommandResult run_path_command(std::string_view command, const nlohmann::json& args, std::string_view identifier);

}  // namespace mv::bridge
