#pragma once
// A small URL Pattern matcher for the remote contexts of command grants.
//
// A pattern is written like a URL ("https://*.example.com/app/*"). In each
// component "*" matches any run of characters, ":name" matches one or more
// characters up to the component's separator ("." in the host name, "/" in
// the path) and "\" takes the next character literally. Components the
// pattern leaves out match anything, except the port, which then matches
// only the scheme's default. Groups and regular expressions are not
// supported and make the pattern invalid.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mv::bridge {

class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> parse(std::string_view pattern);

  // True when `url` parses as an absolute URL whose components all match.
  bool matches(std::string_view url) const;
  const std::string& text() const { return text_; }

  struct Part {
    enum class Kind { Literal, Any, Segment } kind;
    std::string literal;
  };
  using Component = std::vector<Part>;

 private:
  std::string text_;
  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace mv::bridge
