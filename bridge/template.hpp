#pragma once
// Script templates: "__TEMPLATE_<name>__" placeholders take a JSON value,
// written into the script as a JSON.parse call on a single-quoted literal;
// "__RAW_<name>__" placeholders take script text unchanged.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv::bridge {

struct RawText {
  std::string text;
};

struct TemplateValue {
  std::string name;
  std::variant<nlohmann::json, RawText> value;
};

// The JSON text as a single-quoted script literal: every backslash and every
// single quote gets a backslash in front.
std::string single_quoted_literal(std::string_view text);

// "JSON.parse('<json text>')" for `value`.
std::string json_parse_expression(const nlohmann::json& value);

// Replaces every occurrence of every placeholder named in `values`.
std::string render_template(std::string_view script, const std::vector<TemplateValue>& values);

}  // namespace mv::bridge
