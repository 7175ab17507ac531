/*
 * Fills script templates with values. render_template first turns each value into a pair of
 * placeholder and replacement text, JSON through json_parse_expression and raw text as it stands,
 * and then copies the script once while swapping the placeholders it meets.
 */
#include "bridge/template.hpp"

namespace mv::bridge {

std::string single_quoted_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  // The text it's comes out as 'it\'s', and each backslash from the JSON escapes is doubled, so
  // the script parser hands JSON.parse the original text.
  for (char c : text) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string json_parse_expression(const nlohmann::json& value) {
  return "JSON.parse(" + single_quoted_literal(value.dump()) + ")";
}

std::string render_template(std::string_view script, const std::vector<TemplateValue>& values) {
  struct Substitution {
    std::string placeholder, replacement;
  };
  std::vector<Substitution> substitutions;
  for (const auto& entry : values) {
    if (const auto* json = std::get_if<nlohmann::json>(&entry.value))
      substitutions.push_back({"__TEMPLATE_" + entry.name + "__", json_parse_expression(*json)});
    else
      substitutions.push_back({"__RAW_" + entry.name + "__", std::get<RawText>(entry.value).text});
  }
  // One pass over the template: inserted text is never scanned again, so a
  // value that happens to contain a placeholder stays as it is.
  std::string out;
  out.reserve(script.size());
  std::size_t i = 0;
  while (i < script.size()) {
    const Substitution* hit = nullptr;
    // All placeholders start with an underscore, so other characters skip the search.
    if (script[i] == '_')
      for (const auto& s : substitutions)
        if (script.substr(i).starts_with(s.placeholder)) hit = &s;
    if (hit) {
      out += hit->replacement;
      i += hit->placeholder.size();
    } else {
      out.push_back(script[i++]);
    }
  }
  return out;
}

}  // namespace mv::bridge
