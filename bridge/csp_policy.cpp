/*
 * Builds the header text for one page and rewrites that page's HTML to match. The policy is parsed
 * into a map of directives, the script step and then the style step swap placeholder tokens for
 * nonces and add sources to the map, and the map is written out as text. The HTML is edited in
 * place, so the returned header fits that edited HTML and no other copy. After an error the HTML
 * may hold some nonces and some tokens, and there is no header for it.
 */
#include "bridge/csp_policy.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ranges>

#include "core/random_bytes.hpp"

namespace mv::bridge {
namespace {

constexpr std::string_view kSelf = "'self'";

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  // Text that is empty or all whitespace gives an empty view; otherwise the result still points
  // into the caller's text.
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::vector<std::string> split_nonempty(std::string_view text, char sep) {
  std::vector<std::string> out;
  // Neighbouring separators yield empty pieces, which are dropped: "a  b" split at a space gives
  // "a" and "b".
  for (auto part : std::views::split(text, sep)) {
    std::string_view piece(part.begin(), part.end());
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

bool guarded(const CspModificationGuard& guard, std::string_view directive) {
  // The guard is either one answer for every directive or a list of the names to leave alone,
  // compared exactly.
  if (const bool* all = std::get_if<bool>(&guard)) return *all;
  const auto& names = std::get<std::vector<std::string>>(guard);
  return std::find(names.begin(), names.end(), directive) != names.end();
}

// Replaces every `token` in `html`, left to right, by a fresh nonce; adds
// 'self', the nonces and the hashes to the directive when anything applies.
std::expected<void, std::string> nonce_step(std::string& html, std::string_view token, const std::string& directive,
                                           const std::vector<std::string>& hashes, CspDirectives& directives) {
  std::vector<std::string> nonces;
  for (std::size_t pos = html.find(token); pos != std::string::npos; pos = html.find(token, pos)) {
    auto nonce = random_nonce();
    if (!nonce) return std::unexpected(nonce.error());
    nonces.push_back(std::move(*nonce));
    html.replace(pos, token.size(), nonces.back());
    // The search resumes behind the inserted nonce, so inserted text is not scanned again.
    pos += nonces.back().size();
  }
  // Leaving here matters because the lookup below creates a missing directive, and a script-src or
  // style-src that exists no longer falls back to default-src.
  if (nonces.empty() && hashes.empty()) return {};
  auto& sources = directives[directive];
  if (std::find(sources.begin(), sources.end(), kSelf) == sources.end()) sources.emplace_back(kSelf);
  // With "default-src 'self'" and one script token replaced by 42, the policy becomes "default-src
  // 'self'; script-src 'self' 'nonce-42'".
  for (const auto& n : nonces) sources.push_back("'nonce-" + n + "'");
  sources.insert(sources.end(), hashes.begin(), hashes.end());
  return {};
}

// The values go into the policy unchanged, so each must already be a complete source expression,
// quotes included.
std::vector<std::string> hashes_of(const std::vector<CspHash>& hashes, CspHash::Kind kind) {
  std::vector<std::string> out;
  for (const auto& h : hashes)
    if (h.kind == kind) out.push_back(h.value);
  return out;
}

}  // namespace

CspDirectives parse_csp(const CspPolicy& policy) {
  if (const auto* map = std::get_if<CspDirectives>(&policy)) return *map;
  CspDirectives out;
  for (auto piece : std::views::split(std::string_view(std::get<std::string>(policy)), ';')) {
    auto words = split_nonempty(trim(std::string_view(piece.begin(), piece.end())), ' ');
    // An empty piece (a trailing ";") names no directive.
    if (words.empty()) continue;
    // A directive without sources, such as "upgrade-insecure-requests", keeps an empty list.
    out[words.front()] = std::vector<std::string>(words.begin() + 1, words.end());
  }
  return out;
}

std::string format_csp(const CspDirectives& directives) {
  std::string out;
  // The map is sorted by name, so the header need not follow the order of the configured text.
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

std::expected<std::string, std::string> apply_csp(std::string& html, const CspPolicy& policy,
                                                  const CspModificationGuard& guard,
                                                  const std::vector<CspHash>& hashes) {
  CspDirectives directives = parse_csp(policy);
  // A guarded directive skips the whole step: its tokens stay in the HTML and its hashes are not
  // added.
  if (!guarded(guard, "script-src"))
    if (auto done = nonce_step(html, kScriptNonceToken, "script-src", hashes_of(hashes, CspHash::Kind::Script),
                               directives);
        !done)
      return std::unexpected(done.error());
  if (!guarded(guard, "style-src"))
    if (auto done =
            nonce_step(html, kStyleNonceToken, "style-src", hashes_of(hashes, CspHash::Kind::Style), directives);
        !done)
      return std::unexpected(done.error());
  return format_csp(directives);
}

std::expected<std::string, std::string> random_nonce() {
  std::array<std::uint8_t, 8> bytes{};
  if (auto filled = fill_random(bytes); !filled) return std::unexpected("no nonce for the page: " + filled.error());
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  // Decimal digits need no escaping in an HTML attribute or a policy source; the text has 1 to 20
  // of them.
  return std::to_string(value);
}

}  // namespace mv::bridge
