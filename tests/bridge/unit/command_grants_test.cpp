/*
 * Checks how a command call is allowed or refused, using tables built in memory and no window.
 * PermissionAuthority looks up the grants for a command and keeps those that fit the caller's
 * window label, webview label and origin. The later tests take the two matchers behind this on
 * their own: globs for labels and UrlPattern for remote addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/command_grants.hpp"
#include "bridge/url_pattern.hpp"

namespace {

using namespace mv::bridge;

// The shape of this program's tables, from whatever list of commands: one
// local grant on window "main" per command, nothing denied, no manifest for
// application commands. A listed command reaches only the local page of
// "main"; an unlisted one reaches nothing.
TEST(Permissions, LocalPageGrantsOneLocalGrantOnMainPerCommand) {
  const std::vector<std::string> commands = {"plugin:window|title", "plugin:app|version", "plugin:tray|set_title"};
  auto authority = PermissionAuthority::for_local_page(commands);
  EXPECT_FALSE(authority->has_app_manifest());
  EXPECT_TRUE(authority->denied().empty());
  ASSERT_EQ(authority->allowed().size(), commands.size());
  const Origin local = LocalOrigin{};
  const Origin remote = RemoteOrigin{"http://127.0.0.1:47801/"};
  for (const auto& command : commands) {
    auto entry = authority->allowed().find(command);
    ASSERT_NE(entry, authority->allowed().end()) << command;
    ASSERT_EQ(entry->second.size(), 1u) << command;
    const CommandGrant& grant = entry->second.front();
    EXPECT_TRUE(std::holds_alternative<LocalContext>(grant.context)) << command;
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << command;
    EXPECT_TRUE(grant.webviews.empty()) << command;
    EXPECT_FALSE(grant.scope_id) << command;
    // The three lookups differ in one respect at a time: the granted caller, then the same window
    // with a remote origin, then the local origin in another window.
    EXPECT_TRUE(authority->resolve_access(command, "main", "main", local)) << command;
    EXPECT_FALSE(authority->resolve_access(command, "main", "main", remote)) << command;
    EXPECT_FALSE(authority->resolve_access(command, "second", "second", local)) << command;
  }
  // The list holds set_title for the tray plugin and other commands for the window plugin, so this
  // shows that the lookup uses the full command name.
  EXPECT_FALSE(authority->resolve_access("plugin:window|set_title", "main", "main", local));
  EXPECT_FALSE(PermissionAuthority::for_local_page({})->resolve_access("plugin:app|version", "main", "main", local));
}

TEST(Permissions, RemoteContextsDeniedTableAndWebviewPatterns) {
  auto pattern = UrlPattern::parse("https://*.example.com/*");
  ASSERT_TRUE(pattern);
  CommandTable allowed;
  // The two grants for "cmd" are told apart by their context. The first has no window globs and is
  // reached through the webview label, the second has no webview globs and is reached through the
  // window label.
  allowed["cmd"] = {CommandGrant{RemoteContext{*pattern}, {}, {"game-*"}, std::nullopt},
                    CommandGrant{LocalContext{}, {"m?in"}, {}, std::nullopt}};
  allowed["blocked"] = {CommandGrant{LocalContext{}, {"*"}, {}, std::nullopt}};
  CommandTable denied;
  // "blocked" has the same grant in both tables, and the call is refused below: a matching denial
  // wins over a matching grant.
  denied["blocked"] = {CommandGrant{LocalContext{}, {"*"}, {}, std::nullopt}};
  PermissionAuthority authority(allowed, denied, true);
  EXPECT_TRUE(authority.has_app_manifest());

  auto remote = [](const char* url) { return Origin{RemoteOrigin{url}}; };
  auto hit = authority.resolve_access("cmd", "other", "game-1", remote("https://play.example.com/x"));
  // The ASSERT guards the dereference below. The result holds just the grant that matched, so the
  // local grant of the same command is not in it.
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RemoteContext>(hit->front().context));
  // The next two calls each break one condition of the remote grant: first the host ends in .org,
  // then the webview label "tool" does not fit "game-*".
  EXPECT_FALSE(authority.resolve_access("cmd", "other", "game-1", remote("https://play.example.org/x")));
  EXPECT_FALSE(authority.resolve_access("cmd", "other", "tool", remote("https://play.example.com/x")));
  // The "?" stands for the "a" of "main". The webview label "x" does not matter, as this grant
  // lists no webview globs. The glob has to cover the whole label, so "mainx" fails on the next
  // line.
  EXPECT_TRUE(authority.resolve_access("cmd", "main", "x", LocalOrigin{}));
  EXPECT_FALSE(authority.resolve_access("cmd", "mainx", "x", LocalOrigin{}));
  EXPECT_FALSE(authority.resolve_access("blocked", "main", "main", LocalOrigin{}));
}

TEST(Permissions, LabelGlobs) {
  // Labels are compared whole and with case. "?" takes exactly one character, so "w-?" accepts
  // "w-1" but not "w-10", and "!" after the bracket negates the set.
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  } cases[] = {{"main", "main", true},   {"main", "Main", false},    {"main", "main2", false},
               {"*", "anything", true},  {"w-?", "w-1", true},       {"w-?", "w-10", false},
               {"w-[0-9]", "w-7", true}, {"w-[!0-9]", "w-7", false}, {"", "", true}};
  for (const auto& c : cases) EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
}

TEST(UrlPattern, Matching) {
  // The parts of a URL are matched separately. An explicit :443 equals the https default and
  // passes, while :8443 does not. A "*" in the host may span dots, so "a.b" fits, but the dot
  // after it is still required and the bare domain fails. A named part such as ":sub" stops at a
  // dot in the host and at a slash in the path.
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  } cases[] = {
      {"https://play.mournvale.com/*", "https://play.mournvale.com/", true},
      {"https://play.mournvale.com/*", "https://play.mournvale.com/game/1?x#y", true},
      {"https://play.mournvale.com/*", "http://play.mournvale.com/", false},
      {"https://play.mournvale.com/*", "https://play.mournvale.com:8443/", false},
      {"https://play.mournvale.com/*", "https://play.mournvale.com:443/a", true},
      {"https://*.mournvale.com", "https://a.b.mournvale.com/x", true},
      {"https://*.mournvale.com", "https://mournvale.com/x", false},
      {"https://:sub.mournvale.com/", "https://a.mournvale.com/", true},
      {"https://:sub.mournvale.com/", "https://a.b.mournvale.com/", false},
      {"http://127.0.0.1:*/*", "http://127.0.0.1:47801/index", true},
      {"http://127.0.0.1:47801/app/:page", "http://127.0.0.1:47801/app/one", true},
      {"http://127.0.0.1:47801/app/:page", "http://127.0.0.1:47801/app/one/two", false},
      {"HTTPS://PLAY.MOURNVALE.COM/*", "https://play.mournvale.com/a", true},
      {"https://play.mournvale.com/a\\*", "https://play.mournvale.com/a*", true},
      {"https://play.mournvale.com/a\\*", "https://play.mournvale.com/ab", false},
      {"https://play.mournvale.com/*", "not a url", false},
  };
  // A pattern without a path accepts any of the paths tried here, and query and fragment do not
  // prevent a match. The doubled backslash in the source is one backslash in the pattern, which
  // makes the star literal: "a*" matches and "ab" does not.
  for (const auto& c : cases) {
    auto p = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern << ": " << p.error();
    EXPECT_EQ(p->matches(c.url), c.match) << c.pattern << " vs " << c.url;
  }
  // A parenthesised group and a pattern without a scheme are parse errors, so they are reported
  // when the pattern is built and not as a failed match.
  EXPECT_FALSE(UrlPattern::parse("https://example.com/(\\d+)"));
  EXPECT_FALSE(UrlPattern::parse("example.com/*"));
}

// Many wildcards against a long path that almost matches: the matcher gives
// up in polynomial time (plain backtracking would try every way of placing
// the 30 wildcards among 60 characters).
TEST(UrlPattern, ManyWildcardsStayCheap) {
  // The path pattern becomes thirty times "*a" and then "b". Against sixty "a" it fails only for
  // want of the final "b". With the "b" added it matches: thirty "a" are taken literally and the
  // wildcards absorb the other thirty.
  std::string pattern = "https://example.com/";
  for (int i = 0; i < 30; ++i) pattern += "*a";
  auto p = UrlPattern::parse(pattern + "b");
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->matches("https://example.com/" + std::string(60, 'a')));
  EXPECT_TRUE(p->matches("https://example.com/" + std::string(60, 'a') + "b"));
}

}  // namespace
