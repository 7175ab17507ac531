/*
 * Compiles a URL pattern into eight lists of parts, one for each URL component, and tests URLs
 * against them. UrlPattern::parse cuts the text at its delimiters from left to right and compiles
 * each piece. UrlPattern::matches lets GLib split the URL, brings scheme, host, port and empty
 * path into one form, and needs all eight lists to match their whole component. The matcher tries
 * parts in order and backtracks over the lengths a wildcard may take.
 */
#include "bridge/url_pattern.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include <glib.h>

namespace mv::bridge {
namespace {

using Part = UrlPattern::Part;
using Component = UrlPattern::Component;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::expected<Component, std::string> compile(std::string_view text) {
  Component out;
  auto literal = [&](char c) {
    if (out.empty() || out.back().kind != Part::Kind::Literal) out.push_back({Part::Kind::Literal, {}});
    out.back().literal += c;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) return std::unexpected("trailing escape in URL pattern");
      literal(text[i]);
    } else if (c == '*') {
      out.push_back({Part::Kind::Any, {}});
    } else if (c == ':' && i + 1 < text.size() &&
               (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
      while (i + 1 < text.size() && (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) ++i;
      out.push_back({Part::Kind::Segment, {}});
    } else if (c == '(' || c == ')' || c == '{' || c == '}') {
      return std::unexpected("unsupported group in URL pattern");
    } else {
      literal(c);
    }
  }
  return out;
}

// Backtracking match of `parts` against `value`; segments stop at `sep`.
// Each (part, offset) pair that failed is remembered, so that a pattern with
// many wildcards costs at most parts x length x length steps instead of
// exponentially many.
class PartsMatcher {
 public:
  // Offsets run from 0 to the length inclusive, so a row holds length + 1 flags. With a value of 3
  // characters, part 1 at offset 2 uses flag 1 * 4 + 2 = 6.
  PartsMatcher(const Component& parts, std::string_view value, char sep)
      : parts_(parts), value_(value), sep_(sep), failed_((parts.size() + 1) * (value.size() + 1), 0) {}

  // Tells whether the parts from p on can use up the value from offset at to its very end; a match
  // that leaves characters over counts as a failure.
  bool match(std::size_t p = 0, std::size_t at = 0) {
    if (p == parts_.size()) return at == value_.size();
    char& failed = failed_[p * (value_.size() + 1) + at];
    if (failed) return false;
    if (match_part(p, at)) return true;
    failed = 1;
    return false;
  }

 private:
  bool match_part(std::size_t p, std::size_t at) {
    const Part& part = parts_[p];
    std::string_view rest = value_.substr(at);
    switch (part.kind) {
      case Part::Kind::Literal:
        return rest.starts_with(part.literal) && match(p + 1, at + part.literal.size());
      case Part::Kind::Any:
        // Starts with the empty run and ignores the separator, so "*" in a host name also spans
        // dots.
        for (std::size_t n = 0; n <= rest.size(); ++n)
          if (match(p + 1, at + n)) return true;
        return false;
      case Part::Kind::Segment:
        // Needs at least one character and stops before the separator: ":sub.example.com" matches
        // "a.example.com" but not "a.b.example.com".
        for (std::size_t n = 1; n <= rest.size() && rest[n - 1] != sep_; ++n)
          if (match(p + 1, at + n)) return true;
        return false;
    }
    return false;
  }

  // Both the parts and the value are only borrowed, so they must outlive the matcher.
  const Component& parts_;
  std::string_view value_;
  char sep_;
  std::vector<char> failed_;  // one flag per (part, offset)
};

bool match_parts(const Component& parts, std::string_view value, char sep) {
  return PartsMatcher(parts, value, sep).match();
}

const Component kAnything = {Part{Part::Kind::Any, {}}};
// A list without parts matches only empty text. For the port that means the scheme's default,
// which matches() turns into empty text.
const Component kEmpty = {};

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // No real port equals -1, so for other schemes an explicit port is always compared.
  return -1;
}

// The stop character stays at the front of rest: "example.com/app?x" cut at "/?#" returns
// "example.com" and leaves "/app?x". Without a stop character the whole text is returned and rest
// becomes empty.
std::string_view take_until(std::string_view& rest, std::string_view stops) {
  auto end = rest.find_first_of(stops);
  std::string_view head = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return head;
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view pattern) {
  UrlPattern out;
  out.text_ = pattern;
  auto scheme_end = pattern.find("://");
  if (scheme_end == std::string_view::npos)
    return std::unexpected("URL pattern needs a scheme: " + std::string(pattern));
  std::string_view rest = pattern.substr(scheme_end + 3);
  std::string_view authority = take_until(rest, "/?#");
  std::string_view userinfo;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority, port;
  bool has_port = false;
  // A ":" followed by digits or "*" is a port; ":name" in a host is a group.
  if (auto colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    std::string_view after = authority.substr(colon + 1);
    if (after == "*" || (!after.empty() && std::all_of(after.begin(), after.end(), ::isdigit))) {
      host = authority.substr(0, colon);
      port = after;
      has_port = true;
    }
  }
  std::string_view path = take_until(rest, "?#");
  std::optional<std::string_view> search, hash;
  // A bare "?" gives a search that is present but empty and matches only an empty query, while
  // leaving it out accepts any query. The hash works the same way.
  if (rest.starts_with('?')) {
    rest.remove_prefix(1);
    search = take_until(rest, "#");
  }
  if (rest.starts_with('#')) hash = rest.substr(1);

  auto set = [](Component& c, std::optional<std::string_view> text,
                const Component& absent) -> std::expected<void, std::string> {
    if (!text) {
      c = absent;
      return {};
    }
    auto compiled = compile(*text);
    if (!compiled) return std::unexpected(compiled.error());
    c = std::move(*compiled);
    return {};
  };
  // Scheme and host are lowered here and again in matches(), which makes their comparison ignore
  // case; the path keeps its case.
  std::string scheme_text = lower(pattern.substr(0, scheme_end));
  std::string host_text = lower(host);
  std::optional<std::string_view> user, pass;
  if (!userinfo.empty()) {
    auto colon = userinfo.find(':');
    user = userinfo.substr(0, colon);
    if (colon != std::string_view::npos) pass = userinfo.substr(colon + 1);
  }
  for (auto r : {set(out.protocol_, scheme_text, kAnything), set(out.username_, user, kAnything),
                 set(out.password_, pass, kAnything), set(out.hostname_, host_text, kAnything),
                 set(out.port_, has_port ? std::optional(port) : std::nullopt, kEmpty),
                 set(out.pathname_, path.empty() ? std::optional<std::string_view>() : path, kAnything),
                 set(out.search_, search, kAnything), set(out.hash_, hash, kAnything)})
    if (!r) return std::unexpected(r.error());
  return out;
}

bool UrlPattern::matches(std::string_view url) const {
  std::string text(url);
  // Percent escapes stay encoded, so a pattern must spell them as they appear in the URL.
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  auto str = [](const char* s) { return std::string(s ? s : ""); };
  std::string scheme = lower(str(g_uri_get_scheme(uri)));
  int port = g_uri_get_port(uri);
  std::string port_text = port < 0 || port == default_port(scheme) ? "" : std::to_string(port);
  std::string path = str(g_uri_get_path(uri));
  if (path.empty()) path = "/";
  return match_parts(protocol_, scheme, 0) && match_parts(username_, str(g_uri_get_user(uri)), 0) &&
         match_parts(password_, str(g_uri_get_password(uri)), 0) &&
         match_parts(hostname_, lower(str(g_uri_get_host(uri))), '.') && match_parts(port_, port_text, 0) &&
         match_parts(pathname_, path, '/') && match_parts(search_, str(g_uri_get_query(uri)), 0) &&
         match_parts(hash_, str(g_uri_get_fragment(uri)), 0);
}

}  // namespace mv::bridge
