#pragma once
// The command grants: which commands a page may invoke, in
// which windows and web views, and from which kind of origin.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/url_pattern.hpp"
#include "core/config.hpp"

namespace mv::bridge {

// Where a call comes from: the local content scheme, or a remote page.
struct LocalOrigin {};
struct RemoteOrigin {
  std::string url;
};
using Origin = std::variant<LocalOrigin, RemoteOrigin>;

// Where a grant applies: local pages, or remote pages whose URL matches.
struct LocalContext {};
struct RemoteContext {
  UrlPattern url;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct CommandGrant {
  ExecutionContext context;
  std::vector<std::string> windows;   // window-label glob patterns
  std::vector<std::string> webviews;  // web-view-label glob patterns
  std::optional<std::string> scope_id;
};

// Full command name ("plugin:" + plugin + "|" + command) to its grants.
using CommandTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

class PermissionAuthority {
 public:
  PermissionAuthority(CommandTable allowed, CommandTable denied, bool has_app_manifest);
  PermissionAuthority(const PermissionAuthority&) = delete;
  PermissionAuthority& operator=(const PermissionAuthority&) = delete;

  // The tables of this program: the named commands granted to the local
  // page of the window "main" (see local_page_grants), nothing denied, and
  // no manifest for application commands.
  static std::shared_ptr<PermissionAuthority> for_local_page(std::span<const std::string> commands);

  // The grants that let `command` run in the given window and web view for
  // `origin`, or nothing when it may not run.
  std::optional<std::vector<CommandGrant>> resolve_access(std::string_view command, std::string_view window,
                                                          std::string_view webview, const Origin& origin) const;
  bool has_app_manifest() const { return has_app_manifest_; }

  // For inspection; the tables never change after start-up.
  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }

 private:
  mutable std::mutex mutex_;
  CommandTable allowed_;
  CommandTable denied_;
  bool has_app_manifest_;
};

// An allowed table that grants each of `commands` (full names) to the local
// page of the window "main" and to nothing else: one grant per command,
// local context, window pattern "main", no web view pattern, no scope.
CommandTable local_page_grants(std::span<const std::string> commands);

// Glob match of a window or web view label ("*", "?", "[...]").
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace mv::bridge
