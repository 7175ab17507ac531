/*
 * Answers the page's path commands. run_path_command picks a handler by name; the handler reads
 * its JSON arguments and returns a JSON value or a rejection text. Paths are handled as text:
 * components splits them, join_two glues them, and normalize_path brings joined results into
 * normal form as the last step. The system is asked only for the current directory, the
 * executable's location and the base directories, which resolve_directory finds through a static
 * table.
 */
#include "bridge/cmd_path.hpp"

#include <unistd.h>

#include <array>
#include <functional>
#include <vector>

#include <glib.h>

namespace mv::bridge {
namespace {

using nlohmann::json;

// Splits at slashes and drops empty pieces: "/a//b/" gives "a" and "b", while "/" and "" both give
// nothing. The leading slash is lost, so callers that care about it test the path themselves. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The last component, ignoring trailing slashes; empty for "/" and "".
std::string_view last_component(std::string_view path) {
  // The vector dies on return, but the view it held points into `path` and stays valid as long as
  // that text does.
  auto parts = components(path);
  return parts.empty() ? std::string_view{} : parts.back();
}

// GLib allocates the string; g_autofree releases it after the returned std::string has been built
// from it.
std::string current_directory() {
  g_autofree char* cwd = g_get_current_dir();
  return cwd;
}

// An empty base returns `rest` alone, since adding a slash would turn a relative path into an
// absolute one. A leading slash in `rest` is kept, so "a" and "/b" give "a//b" until
// normalize_path cleans it up.
std::string join_two(std::string base, std::string_view rest) {
  if (base.empty()) return std::string(rest);
  if (!base.ends_with('/')) base += '/';
  return base + std::string(rest);
}

CommandResult basename(const json& args) {
  auto path = required_arg<std::string>(args, "basename", "path");
  if (!path) return std::unexpected(path.error());
  auto ext = optional_arg<std::string>(args, "basename", "ext");
  if (!ext) return std::unexpected(ext.error());
  std::string name(last_component(*path));
  // The name is empty for "" and "/", which have no last component.
  if (name.empty() || name == "..") return std::unexpected("Couldn't get the basename");
  // The suffix comes off only when something remains: "a.txt" with ".txt" gives "a", but a file
  // named ".txt" keeps its name.
  if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext))
    name.resize(name.size() - (*ext)->size());
  return json(name);
}

// Drops the last component and rebuilds the rest: "/a/b/" gives "/a", "/a" gives "/", and "a"
// gives ".".
CommandResult dirname(const json& args) {
  auto path = required_arg<std::string>(args, "dirname", "path");
  if (!path) return std::unexpected(path.error());
  auto parts = components(*path);
  bool absolute = path->starts_with('/');
  if (parts.empty()) return std::unexpected("Couldn't get the parent directory");
  parts.pop_back();
  if (parts.empty()) return json(absolute ? "/" : ".");
  std::string out = absolute ? "/" : "";
  // The separator goes before every part but the first, so the leading slash of an absolute path
  // is not doubled.
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + std::string(parts[i]);
  return json(out);
}

// Takes what follows the last dot of the last component: "a.tar.gz" gives "gz". A name ending in a
// dot, such as "a.", is refused like one without a dot.
CommandResult extname(const json& args) {
  auto path = required_arg<std::string>(args, "extname", "path");
  if (!path) return std::unexpected(path.error());
  std::string_view name = last_component(*path);
  std::size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return std::unexpected("Couldn't get the extension of the file");
  return json(std::string(name.substr(dot + 1)));
}

// Empty entries are skipped and a later absolute path does not restart the result: "a" and "/b"
// give "a/b". An empty list gives ".".
CommandResult join(const json& args) {
  auto paths = required_arg<std::vector<std::string>>(args, "join", "paths");
  if (!paths) return std::unexpected(paths.error());
  std::string joined;
  for (const auto& p : *paths)
    if (!p.empty()) joined = joined.empty() ? p : join_two(joined, p);
  return json(normalize_path(joined));
}

CommandResult resolve(const json& args) {
  auto paths = required_arg<std::vector<std::string>>(args, "resolve", "paths");
  if (!paths) return std::unexpected(paths.error());
  // From the right, until a path is absolute; the current directory comes
  // first when none is.
  std::string resolved;
  // Each step puts a path in front of what was gathered so far. For "/a", "b", "/c", "d" the
  // result is "/c/d", and the entries left of "/c" are never looked at.
  for (auto it = paths->rbegin(); it != paths->rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : join_two(*it, resolved);
    if (it->starts_with('/')) break;
  }
  // When every entry is empty this yields the current directory with a trailing slash, which
  // normalize_path then drops.
  if (!resolved.starts_with('/')) resolved = join_two(current_directory(), resolved);
  return json(normalize_path(resolved));
}

CommandResult resolve_directory(const json& args, std::string_view identifier) {
  // The key is checked here because indexing a const JSON object requires that the key exists. The
  // value may be a number or a name, so it is not read as one fixed type.
  if (!args.is_object() || !args.contains("directory"))
    return std::unexpected(
        invalid_arg("resolve_directory", "directory", "command resolve_directory missing required key directory"));
  auto base = base_directory(args["directory"], identifier);
  if (!base) return std::unexpected("unknown path");
  auto path = optional_arg<std::string>(args, "resolve_directory", "path");
  if (!path) return std::unexpected(path.error());
  if (!*path || (*path)->empty()) return json(*base);
  // This must come before joining: normalize_path would apply ".." to the base itself, turning
  // "/home/u" and "../x" into "/home/x". Only whole components count, so "a..b" passes.
  for (auto part : components(**path))
    if (part == "..") return std::unexpected("cannot traverse directory, rewrite the path without the use of `../`");
  if ((*path)->starts_with('/')) return std::unexpected("the path must be relative to the directory");
  return json(normalize_path(join_two(*base, **path)));
}

// GLib returns null for a directory that is not configured and keeps ownership of the string,
// hence the copy.
std::optional<std::string> special_dir(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return std::nullopt;
  return std::string(dir);
}

std::string executable_directory() {
  std::array<char, 4096> buffer{};
  // readlink writes no terminating null, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return current_directory();
  std::string exe(buffer.data(), static_cast<std::size_t>(n));
  // An executable directly under the root, such as "/app", keeps the slash and gives "/";
  // "/usr/bin/x" gives "/usr/bin".
  return exe.substr(0, exe.rfind('/') == 0 ? 1 : exe.rfind('/'));
}

// One row of the directory table, selected by either number or name. `locate` returns nothing when
// the system has no such directory.
struct BaseDirectory {
  int number;
  std::string_view name;
  std::function<std::optional<std::string>(std::string_view identifier)> locate;
};

std::string under(const char* root, std::string_view identifier) { return join_two(root, identifier); }

const std::vector<BaseDirectory>& base_directories() {
  using Id = std::string_view;
  // Built once, on the first call. The rows hold functions, so each lookup asks for the location
  // anew.
  static const std::vector<BaseDirectory> table = {
      {1, "Audio", [](Id) { return special_dir(G_USER_DIRECTORY_MUSIC); }},
      {2, "Cache", [](Id) { return std::optional<std::string>(g_get_user_cache_dir()); }},
      {3, "Config", [](Id) { return std::optional<std::string>(g_get_user_config_dir()); }},
      {4, "Data", [](Id) { return std::optional<std::string>(g_get_user_data_dir()); }},
      {5, "LocalData", [](Id) { return std::optional<std::string>(g_get_user_data_dir()); }},
      {6, "Document", [](Id) { return special_dir(G_USER_DIRECTORY_DOCUMENTS); }},
      {7, "Download", [](Id) { return special_dir(G_USER_DIRECTORY_DOWNLOAD); }},
      {8, "Picture", [](Id) { return special_dir(G_USER_DIRECTORY_PICTURES); }},
      {9, "Public", [](Id) { return special_dir(G_USER_DIRECTORY_PUBLIC_SHARE); }},
      {10, "Video", [](Id) { return special_dir(G_USER_DIRECTORY_VIDEOS); }},
      {11, "Resource", [](Id) { return std::optional<std::string>(executable_directory()); }},
      {12, "Temp", [](Id) { return std::optional<std::string>(g_get_tmp_dir()); }},
      {13, "AppConfig", [](Id id) { return std::optional<std::string>(under(g_get_user_config_dir(), id)); }},
      {14, "AppData", [](Id id) { return std::optional<std::string>(under(g_get_user_data_dir(), id)); }},
      {15, "AppLocalData", [](Id id) { return std::optional<std::string>(under(g_get_user_data_dir(), id)); }},
      {16, "AppCache", [](Id id) { return std::optional<std::string>(under(g_get_user_cache_dir(), id)); }},
      {17, "AppLog", [](Id id) { return std::optional<std::string>(under(g_get_user_data_dir(), id) + "/logs"); }},
      {18, "Desktop", [](Id) { return special_dir(G_USER_DIRECTORY_DESKTOP); }},
      {19, "Executable", [](Id) { return std::optional<std::string>(join_two(g_get_home_dir(), ".local/bin")); }},
      {20, "Font", [](Id) { return std::optional<std::string>(join_two(g_get_user_data_dir(), "fonts")); }},
      {21, "Home", [](Id) { return std::optional<std::string>(g_get_home_dir()); }},
      {22, "Runtime", [](Id) { return std::optional<std::string>(g_get_user_runtime_dir()); }},
      {23, "Template", [](Id) { return special_dir(G_USER_DIRECTORY_TEMPLATES); }},
  };
  return table;
}

}  // namespace

// Uses `out` as a stack: a name is pushed and ".." pops it, so "/a/./b/../c" gives "/a/c".
std::string normalize_path(std::string_view path) {
  bool absolute = path.starts_with('/');
  std::vector<std::string_view> out;
  for (auto part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." already on the stack cannot be popped, so "../../a" stays as it is. In an absolute
      // path a ".." with nothing before it is dropped: "/../a" gives "/a".
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else if (!absolute)
        out.push_back(part);
      continue;
    }
    out.push_back(part);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) result += (i ? "/" : "") + std::string(out[i]);
  // Only a relative path can end up empty here, as "a/.." does.
  return result.empty() ? "." : result;
}

std::optional<std::string> base_directory(const nlohmann::json& directory, std::string_view identifier) {
  for (const auto& entry : base_directories()) {
    // Kinds are not mixed: 4 and "Data" find the same row, but "4" and 4.0 find none. Names are
    // case-sensitive.
    bool hit = (directory.is_number_integer() && directory.get<std::int64_t>() == entry.number) ||
               (directory.is_string() && directory.get<std::string>() == entry.name);
    if (hit) return entry.locate(identifier);
  }
  return std::nullopt;
}

CommandResult run_path_command(std::string_view command, const nlohmann::json& args, std::string_view identifier) {
  if (command == "basename") return basename(args);
  if (command == "dirname") return dirname(args);
  if (command == "extname") return extname(args);
  if (command == "join") return join(args);
  if (command == "resolve") return resolve(args);
  if (command == "resolve_directory") return resolve_directory(args, identifier);
  if (command == "normalize") {
    auto path = required_arg<std::string>(args, "normalize", "path");
    if (!path) return std::unexpected(path.error());
    return json(normalize_path(*path));
  }
  if (command == "is_absolute") {
    auto path = required_arg<std::string>(args, "is_absolute", "path");
    if (!path) return std::unexpected(path.error());
    return json(path->starts_with('/'));
  }
  return std::unexpected("Command " + std::string(command) + " not found");
}

}  // namespace mv::bridge
