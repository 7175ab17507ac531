#include "core/json_reader.hpp"

namespace mv::json_reader_detail {
namespace {

constexpr int kSyntaxErrorId = 101;

// The library's position of the byte at `offset`: lines before it, and its
// column counted from 1.
nlohmann::detail::position_t position_of(std::string_view text, std::size_t offset) {
  nlohmann::detail::position_t pos;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++pos.lines_read;
      line_start = i + 1;
    }
  pos.chars_read_total = offset + 1;
  pos.chars_read_current_line = offset - line_start + 1;
  return pos;
}

std::string syntax_error(std::string_view text, std::size_t offset, const std::string& what) {
  return nlohmann::detail::parse_error::create(kSyntaxErrorId, position_of(text, offset),
                                               "syntax error while parsing value - " + what, nullptr)
      .what();
}

// The offset of the first "[" or "{" that opens a container deeper than the
// limit. Only called for text the library read without error up to that
// point, so strings there are well formed.
std::size_t first_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}

}  // namespace

std::string nesting_error(std::string_view text) {
  return syntax_error(text, first_too_deep(text),
                      "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

std::string nul_error(std::string_view text, std::size_t offset) {
  return syntax_error(text, offset, "unexpected NUL byte; expected end of input");
}

}  // namespace mv::json_reader_detail
