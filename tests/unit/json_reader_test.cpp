/*
 * Checks which JSON texts the reader refuses, with which message, and how far its limits reach.
 * parse_json returns either a document or an error text, and is tried with both the sorted and the
 * ordered document type. read_json drives a handler supplied by the caller and must tell a stop by
 * that handler from a fault in the text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/json_reader.hpp"

namespace {

using namespace std::string_literals;

// Wraps the number 1 in depth pairs of open and close: nested(2) gives [[1]], and with the object
// pieces used below it gives {"a":{"a":1}}.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += "1";
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

struct Refusal {
  const char* name;
  std::string text;
  std::string message;  // the whole reader message
};

// Each refusal is a value with the reader's message, for both document types
// the readers build.
TEST(JsonReader, RefusesWithTheReadersMessage) {
  // Texts with a NUL need the s suffix, since a plain literal would end there. In the object case
  // the first key takes 8 characters with its brace and colon, and 127 inner openings take 5 each,
  // so the 129th brace stands at column 8 + 635 + 1 = 644. Brackets inside the key must not count
  // as levels.
  const Refusal cases[] = {
      {"overflow", "[1e9999]", "[json.exception.out_of_range.406] number overflow parsing '1e9999'"},
      {"negative overflow", "[-1e+9999]", "[json.exception.out_of_range.406] number overflow parsing '-1e+9999'"},
      {"large mantissa", "[123123e100000]",
       "[json.exception.out_of_range.406] number overflow parsing '123123e100000'"},
      {"NUL after a number", "123\0"s,
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - "
       "unexpected NUL byte; expected end of input"},
      {"NUL after a document", "{\"a\":\n [1]}\0junk"s,
       "[json.exception.parse_error.101] parse error at line 2, column 6: syntax error while parsing value - "
       "unexpected NUL byte; expected end of input"},
      {"129 arrays", nested(129),
       "[json.exception.parse_error.101] parse error at line 1, column 129: syntax error while parsing value - "
       "arrays and objects nested deeper than 128 levels"},
      {"129 objects behind a string with brackets", "{\"[[\\\"\":" + nested(128, "{\"a\":", "}") + "}",
       "[json.exception.parse_error.101] parse error at line 1, column 644: syntax error while parsing value - "
       "arrays and objects nested deeper than 128 levels"},
      {"malformed", "[1,",
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    auto plain = mv::parse_json<nlohmann::json>(c.text);
    ASSERT_FALSE(plain) << c.name;
    EXPECT_EQ(plain.error(), c.message) << c.name;
    auto ordered = mv::parse_json<nlohmann::ordered_json>(c.text);
    ASSERT_FALSE(ordered) << c.name;
    EXPECT_EQ(ordered.error(), c.message) << c.name;
  }
}

TEST(JsonReader, AcceptsUpToTheLimit) {
  auto deepest = mv::parse_json<nlohmann::ordered_json>(nested(mv::kMaxJsonDepth));
  ASSERT_TRUE(deepest) << deepest.error();
  EXPECT_EQ(deepest->dump(), nested(mv::kMaxJsonDepth));
  auto objects = mv::parse_json<nlohmann::json>(nested(mv::kMaxJsonDepth, "{\"a\":", "}"));
  EXPECT_TRUE(objects) << objects.error();
  // A number too small for a double is accepted, unlike one too large, and the last integer is the
  // largest that 64 unsigned bits hold. Surrounding whitespace is allowed.
  auto large = mv::parse_json<nlohmann::json>(" [1e308, -1e-400, 18446744073709551615] \n");
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ((*large)[0].get<double>(), 1e308);
}

// Hundreds of thousands of levels are refused at the first one too many,
// without building (and later copying or freeing) the deep value.
TEST(JsonReader, VeryDeepTextIsRefusedAtOnce) {
  for (std::string_view open : {"[", "{\"k\":"}) {
    std::string text(200'000 * open.size(), ' ');
    // Each replacement has the length of what it replaces, so the text is filled in place. Nothing
    // is ever closed, so the depth message also shows that the reader stopped before the end of
    // the text.
    for (std::size_t i = 0; i < 200'000; ++i) text.replace(i * open.size(), open.size(), open);
    auto read = mv::parse_json<nlohmann::ordered_json>(text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("nested deeper than 128 levels"), std::string::npos) << read.error();
  }
}

// A handler that stops the read keeps its own reason.
TEST(JsonReader, HandlerStopIsReportedAsSuch) {
  struct StopAtKey : nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
    using json_sax_dom_parser::json_sax_dom_parser;
    // Hides the base's key function; returning false tells the parser to stop.
    bool key(std::string&) { return false; }
  };
  nlohmann::json out;
  // The handler writes into out by reference, so out must outlive it. The false turns off
  // exceptions in the base class.
  StopAtKey sax(out, false);
  auto read = mv::read_json<nlohmann::json>(R"({"a":1})", sax);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().stopped_by_handler());
}

}  // namespace
