/*
 * Decides whether a page command may run and which grants allow it. resolve_access looks the exact
 * command name up among the denials first, then among the allowed grants, filtering those by
 * origin and by window or web view label. for_local_page supplies an authority whose allowed table
 * comes from local_page_grants.
 */
#include "bridge/command_grants.hpp"

#include <fnmatch.h>

#include <algorithm>

namespace mv::bridge {
namespace {

// The kinds must agree: a local origin never fits a remote context, nor a remote origin a local
// one.
bool context_matches(const ExecutionContext& context, const Origin& origin) {
  if (std::holds_alternative<LocalOrigin>(origin)) return std::holds_alternative<LocalContext>(context);
  const auto* remote = std::get_if<RemoteContext>(&context);
  return remote && remote->url.matches(std::get<RemoteOrigin>(origin).url);
}

// An empty pattern list matches no label.
bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return label_matches(p, label); });
}

}  // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
  return fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

// A name listed twice still ends up with one grant, because the assignment replaces the entry.
CommandTable local_page_grants(std::span<const std::string> commands) {
  CommandTable table;
  for (const std::string& command : commands)
    table[command] = {CommandGrant{LocalContext{}, {std::string(kMainWindowLabel)}, {}, std::nullopt}};
  return table;
}

PermissionAuthority::PermissionAuthority(CommandTable allowed, CommandTable denied, bool has_app_manifest)
    : allowed_(std::move(allowed)), denied_(std::move(denied)), has_app_manifest_(has_app_manifest) {}

std::shared_ptr<PermissionAuthority> PermissionAuthority::for_local_page(std::span<const std::string> commands) {
  return std::make_shared<PermissionAuthority>(local_page_grants(commands), CommandTable{}, false);
}

std::optional<std::vector<CommandGrant>> PermissionAuthority::resolve_access(std::string_view command,
                                                                             std::string_view window,
                                                                             std::string_view webview,
                                                                             const Origin& origin) const {
  std::lock_guard lock(mutex_);
  // One denial with a fitting context outweighs every allowed grant; its window and web view
  // patterns are not consulted.
  if (auto denied = denied_.find(command); denied != denied_.end())
    for (const auto& grant : denied->second)
      if (context_matches(grant.context, origin)) return std::nullopt;
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return std::nullopt;
  std::vector<CommandGrant> out;
  // Either label is enough, so a grant without web view patterns is decided by its window patterns
  // alone.
  for (const auto& grant : allowed->second)
    if (context_matches(grant.context, origin) &&
        (any_label_matches(grant.webviews, webview) || any_label_matches(grant.windows, window)))
      out.push_back(grant);
  // A returned list thus holds at least one grant.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace mv::bridge
