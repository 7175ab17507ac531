#pragma once
// The reader of JSON text that comes from outside the process (the update
// host's manifest, calls and messages from pages). Every such reader goes
// through here so that all of them refuse the same things with the JSON
// library's own kind of message:
//   - malformed text and numbers out of the range of a double (the library
//     reports these; left alone it throws for the latter);
//   - nesting deeper than kMaxJsonDepth arrays and objects: the library
//     copies, compares, writes and frees nested values recursively, so a deep
//     enough document exhausts the stack long after it was read;
//   - a NUL byte anywhere: the library's lexer takes NUL for the end of the
//     input, so "123\0junk" would otherwise read as 123.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv {

// The deepest accepted nesting: "[[1]]" is two levels deep.
inline constexpr std::size_t kMaxJsonDepth = 128;

namespace json_reader_detail {

// The messages of the two refusals the library does not make itself, with
// the line and column of the offending byte.
std::string nesting_error(std::string_view text);
std::string nul_error(std::string_view text, std::size_t offset);

// Forwards every event to `inner` and stops the read at the first container
// that would open one level too deep, or at the library's first error.
template <class Json, class Sax>
class LimitedSax {
 public:
  enum class Stop { None, Inner, Library, Nesting };

  explicit LimitedSax(Sax& inner) : inner_(inner) {}

  bool null() { return forward(inner_.null()); }
  bool boolean(bool v) { return forward(inner_.boolean(v)); }
  bool number_integer(typename Json::number_integer_t v) { return forward(inner_.number_integer(v)); }
  bool number_unsigned(typename Json::number_unsigned_t v) { return forward(inner_.number_unsigned(v)); }
  bool number_float(typename Json::number_float_t v, const typename Json::string_t& s) {
    return forward(inner_.number_float(v, s));
  }
  bool string(typename Json::string_t& v) { return forward(inner_.string(v)); }
  bool binary(typename Json::binary_t& v) { return forward(inner_.binary(v)); }
  bool key(typename Json::string_t& k) { return forward(inner_.key(k)); }
  bool start_object(std::size_t n) { return enter() && forward(inner_.start_object(n)); }
  bool start_array(std::size_t n) { return enter() && forward(inner_.start_array(n)); }
  bool end_object() {
    --depth_;
    return forward(inner_.end_object());
  }
  bool end_array() {
    --depth_;
    return forward(inner_.end_array());
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    stop_ = Stop::Library;
    message_ = e.what();
    return false;
  }

  Stop stop() const { return stop_; }
  const std::string& message() const { return message_; }

 private:
  bool enter() {
    if (depth_ < kMaxJsonDepth) {
      ++depth_;
      return true;
    }
    stop_ = Stop::Nesting;
    return false;
  }
  bool forward(bool go_on) {
    if (!go_on) stop_ = Stop::Inner;
    return go_on;
  }

  Sax& inner_;
  std::size_t depth_ = 0;
  Stop stop_ = Stop::None;
  std::string message_;
};

}  // namespace json_reader_detail

// Why a read failed. `message` is the reader's text; it is empty when the
// handler itself stopped the read by returning false from an event, in which
// case the handler knows the reason.
struct JsonReadError {
  std::string message;
  bool stopped_by_handler() const { return message.empty(); }
};

// Reads `text` as one JSON document (no comments, nothing after the value but
// white space) into `sax`, a SAX handler of the JSON library for documents
// of type `Json`, such as the library's own document builder.
template <class Json, class Sax>
std::expected<void, JsonReadError> read_json(std::string_view text, Sax& sax) {
  using Limited = json_reader_detail::LimitedSax<Json, Sax>;
  Limited limited(sax);
  if (Json::sax_parse(text.begin(), text.end(), &limited, nlohmann::detail::input_format_t::json, /*strict=*/true,
                      /*ignore_comments=*/false)) {
    // Text that reads as a whole can hold a NUL only after the value (NUL is
    // not allowed inside strings), where the library stopped reading.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
      return std::unexpected(JsonReadError{json_reader_detail::nul_error(text, nul)});
    return {};
  }
  switch (limited.stop()) {
    case Limited::Stop::Nesting:
      return std::unexpected(JsonReadError{json_reader_detail::nesting_error(text)});
    case Limited::Stop::Library:
      return std::unexpected(JsonReadError{limited.message()});
    default:
      return std::unexpected(JsonReadError{});
  }
}

// Reads `text` into a document of type `Json` (nlohmann::json or
// nlohmann::ordered_json). The error is the reader's message.
template <class Json>
std::expected<Json, std::string> parse_json(std::string_view text) {
  Json result;
  nlohmann::detail::json_sax_dom_parser<Json> builder(result, /*allow_exceptions=*/false);
  if (auto read = read_json<Json>(text, builder); !read)
    return std::unexpected(read.error().stopped_by_handler() ? std::string("invalid JSON") : read.error().message);
  return result;
}

}  // namespace mv
