/*
 * Checks how values are turned into script text. json_parse_expression() writes a value as JSON
 * inside a single-quoted JSON.parse call, and render_template() puts such an expression in place
 * of __TEMPLATE_name__ and unquoted text in place of __RAW_name__. Literals are compared with the
 * expected text and also read back through unquote() and the JSON parser, so the escaping is
 * tested by its meaning too.
 */
#include <gtest/gtest.h>

#include "bridge/template.hpp"

namespace mv::bridge {
namespace {

using nlohmann::json;

// Reads back a single-quoted literal the way a script engine does.
std::string unquote(std::string_view literal) {
  EXPECT_TRUE(literal.starts_with('\'') && literal.ends_with('\''));
  std::string out;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] == '\\')
      ++i;
    else
      EXPECT_NE(literal[i], '\'') << "unescaped quote in " << literal;
    out.push_back(literal[i]);
  }
  return out;
}

struct LiteralCase {
  const char* name;
  json value;
  const char* expected;
};

class JsonParseExpression : public testing::TestWithParam<LiteralCase> {};

TEST_P(JsonParseExpression, EscapesBackslashAndQuoteAndRoundTrips) {
  const auto& c = GetParam();
  std::string expression = json_parse_expression(c.value);
  EXPECT_EQ(expression, c.expected);
  ASSERT_TRUE(expression.starts_with("JSON.parse(") && expression.ends_with(")"));
  // "JSON.parse(" is 11 characters long; with the closing parenthesis, 12 characters are not part
  // of the literal.
  std::string literal = expression.substr(11, expression.size() - 12);
  EXPECT_EQ(json::parse(unquote(literal)), c.value);
}

// Backslashes are doubled twice, once by JSON and once for the literal: one in the value becomes
// two in the JSON and four in the script.
INSTANTIATE_TEST_SUITE_P(
    Values, JsonParseExpression,
    testing::Values(LiteralCase{"plain", json("linux"), R"(JSON.parse('"linux"'))"},
                    LiteralCase{"quote", json("it's"), R"(JSON.parse('"it\'s"'))"},
                    LiteralCase{"backslash", json("a\\b"), R"(JSON.parse('"a\\\\b"'))"},
                    LiteralCase{"double_quote", json("say \"hi\""), R"(JSON.parse('"say \\"hi\\""'))"},
                    LiteralCase{"object", json{{"pattern", "brownfield"}}, R"(JSON.parse('{"pattern":"brownfield"}'))"},
                    LiteralCase{"z85_key", json("a.-:+=^!/*?&<>()[]{}"), R"(JSON.parse('"a.-:+=^!/*?&<>()[]{}"'))"},
                    LiteralCase{"number", json(42), "JSON.parse('42')"}),
    [](const auto& info) { return info.param.name; });

TEST(RenderTemplate, ReplacesEveryOccurrenceOfBothKinds) {
  std::string out = render_template("a=__TEMPLATE_x__; b=__RAW_y__; c=__TEMPLATE_x__; d=__RAW_y__",
                                    {{"x", json("v'1")}, {"y", RawText{"f('q')"}}});
  EXPECT_EQ(out, R"(a=JSON.parse('"v\'1"'); b=f('q'); c=JSON.parse('"v\'1"'); d=f('q'))");
}

TEST(RenderTemplate, LeavesUnknownPlaceholdersAndKindsApart) {
  // A raw value does not fill a template placeholder of the same name.
  EXPECT_EQ(render_template("__TEMPLATE_y__ __RAW_x__ __TEMPLATE_z__", {{"y", RawText{"r"}}, {"x", json(1)}}),
            "__TEMPLATE_y__ __RAW_x__ __TEMPLATE_z__");
}

TEST(RenderTemplate, InsertedTextIsNotExpandedAgain) {
  // Replacement is a single pass: the __RAW_b__ that came in as a's value stays, while the one in
  // the template becomes B.
  EXPECT_EQ(render_template("__RAW_a__ __RAW_b__", {{"a", RawText{"__RAW_b__"}}, {"b", RawText{"B"}}}), "__RAW_b__ B");
}

TEST(RenderTemplate, LongerNameIsNotTakenForShorterOne) {
  // "os" is the beginning of "os_name", so a name must be matched up to its closing underscores.
  EXPECT_EQ(render_template("__RAW_os__ __RAW_os_name__", {{"os", RawText{"1"}}, {"os_name", RawText{"2"}}}), "1 2");
}

}  // namespace
}  // namespace mv::bridge
