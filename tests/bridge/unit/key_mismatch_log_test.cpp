/*
 * Plays scripted sequences of calls on KeyMismatchLog and compares the lines it hands to its sink.
 * Refused keys gather under a view's label, and one line comes out when that page is left or the
 * log is flushed. The last test gives no sink and reads standard error instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/key_mismatch_log.hpp"

namespace {

using mv::bridge::KeyMismatchLog;

constexpr const char* kPrefix = "__KESTREL_INVOKE_KEY__ mismatch: received ";

// One call to make on the log. Flush uses neither text, and only Refused uses the key, so the
// tables leave the rest empty.
struct Step {
  enum Kind { Refused, Left, Flush } kind;
  std::string label;
  std::string key;
};

// Each case is a sequence of calls and the lines written by the end of it.
TEST(KeyMismatchLog, OneLinePerPageWrittenWhenThePageIsLeft) {
  const std::string long_key(100, 'x');
  // The first key is kept and later ones only raise a count, so three refusals give "first" and 2
  // more. Newline, escape and DEL each turn into a question mark, and a key of 100 characters is
  // cut to 32 plus three dots.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing refused, nothing written", {{Step::Left, "main", ""}, {Step::Flush, "", ""}}, {}},
      {"refused but not yet left", {{Step::Refused, "main", "k1"}}, {}},
      {"one wrong key",
       {{Step::Refused, "main", "k1"}, {Step::Left, "main", ""}, {Step::Left, "main", ""}},
       {std::string(kPrefix) + "k1"}},
      {"a flood is one line with the count of the others",
       {{Step::Refused, "main", "first"},
        {Step::Refused, "main", "second"},
        {Step::Refused, "main", "third"},
        {Step::Left, "main", ""}},
       {std::string(kPrefix) + "first (and 2 more from the same page)"}},
      {"the next page starts afresh",
       {{Step::Refused, "main", "a"},
        {Step::Refused, "main", "b"},
        {Step::Left, "main", ""},
        {Step::Refused, "main", "c"},
        {Step::Left, "main", ""}},
       {std::string(kPrefix) + "a (and 1 more from the same page)", std::string(kPrefix) + "c"}},
      {"views are counted apart and leaving one leaves the other",
       {{Step::Refused, "main", "m"}, {Step::Refused, "other", "o"}, {Step::Left, "other", ""}},
       {std::string(kPrefix) + "o"}},
      {"the end of the program writes every open page once",
       {{Step::Refused, "main", "m"}, {Step::Refused, "other", "o"}, {Step::Flush, "", ""}, {Step::Flush, "", ""}},
       {std::string(kPrefix) + "m", std::string(kPrefix) + "o"}},
      {"control characters and long keys are cut down",
       {{Step::Refused, "main", "a\nb\x1b[2J\x7f"},
        {Step::Left, "main", ""},
        {Step::Refused, "main", long_key},
        {Step::Left, "main", ""}},
       {std::string(kPrefix) + "a?b?[2J?", std::string(kPrefix) + std::string(32, 'x') + "..."}},
  };
  for (const auto& c : cases) {
    // Declared before the log because the sink refers to it; it is thus destroyed after the log.
    std::vector<std::string> lines;
    KeyMismatchLog log([&](const std::string& line) { lines.push_back(line); });
    for (const auto& step : c.steps) {
      if (step.kind == Step::Refused) log.refused(step.label, step.key);
      if (step.kind == Step::Left) log.page_left(step.label);
      if (step.kind == Step::Flush) log.flush();
    }
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(KeyMismatchLog, WritesToStandardErrorByDefault) {
  ::testing::internal::CaptureStderr();
  // Capturing has to start before the line is written. The default output ends it with a newline,
  // which the sink above does not receive.
  KeyMismatchLog log;
  log.refused("main", "wrong");
  log.refused("main", "wrong");
  log.page_left("main");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kPrefix) + "wrong (and 1 more from the same page)\n");
}

}  // namespace
