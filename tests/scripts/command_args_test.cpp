/*
 * Checks that JSON command arguments are either converted to the C++ type without loss or refused
 * with a message naming the argument, the command and the offending value. Tables of values go
 * through check_cases, which reads each one with required_arg; optional arguments have their own
 * table, because absence is a valid outcome there. The last test sends bad numbers through real
 * event, image and resource commands and confirms that no script was evaluated and no resource was
 * created.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_args.hpp"
#include "bridge/event_hub.hpp"
#include "bridge/image.hpp"

namespace mv::bridge {
namespace {

using nlohmann::json;

// One argument value read as T: the value it gives, or the exact rejection.
template <typename T>
struct ArgCase {
  json value;
  std::optional<T> expected;
  // Only the part after the common "invalid args" prefix, which check_cases adds.
  std::string error;  // used when `expected` is empty
};

// Wraps each value as argument `a` of a command `cmd`, so the whole message can be compared. A
// failed ASSERT returns from this function only: the remaining rows of that table are skipped, but
// the calling test goes on to its next table.
template <typename T>
void check_cases(const std::vector<ArgCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto got = required_arg<T>(json{{"a", c.value}}, "cmd", "a");
    if (c.expected) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "invalid args `a` for command `cmd`: " + c.error);
    }
  }
}

const std::string kU32 = "expected an integer from 0 to 4294967295, got ";

TEST(CommandArgs, UnsignedIntegersAreNeverWrappedOrTruncated) {
  // Plain conversion would turn -1 into 4294967295, 1.9 into 1 and 4294967296 into 0, so each of
  // these must be refused. A double such as 1e300 has to be checked against the range before any
  // cast, because converting an out-of-range double to an integer is undefined. The message shows
  // the value as the JSON library writes it, so 1e12 appears as 1000000000000.0.
  check_cases<std::uint32_t>({
      {0, 0u, ""},
      {4294967295u, 4294967295u, ""},
      {json::parse("3.0"), 3u, ""},  // a whole number, however it is written
      {json::parse("1e3"), 1000u, ""},
      {json::parse("-0.0"), 0u, ""},
      {-1, std::nullopt, kU32 + "-1"},
      {1.9, std::nullopt, kU32 + "1.9"},
      {json::parse("1e12"), std::nullopt, kU32 + "1000000000000.0"},
      {std::uint64_t{1000000000000}, std::nullopt, kU32 + "1000000000000"},
      {4294967296u, std::nullopt, kU32 + "4294967296"},
      {json::parse("4294967296.0"), std::nullopt, kU32 + "4294967296.0"},
      {json::parse("1e300"), std::nullopt, kU32 + "1e+300"},
      {"5", std::nullopt, kU32 + "\"5\""},
      {true, std::nullopt, kU32 + "true"},
      {json::array({1}), std::nullopt, kU32 + "[1]"},
  });
  // The maximum, 2^64 - 1, has no exact double and rounds up to 2^64. A check of the form "value
  // <= maximum" done in doubles would therefore let 2^64 through.
  check_cases<std::uint64_t>({
      {18446744073709551615u, 18446744073709551615u, ""},
      {-1, std::nullopt, "expected an integer from 0 to 18446744073709551615, got -1"},
      // 2^64 as a double is one past the largest value.
      {json::parse("18446744073709551616.0"), std::nullopt,
       "expected an integer from 0 to 18446744073709551615, got 1.8446744073709552e+19"},
  });
}

TEST(CommandArgs, SignedIntegersKeepTheirRange) {
  const std::string range = "expected an integer from -2147483648 to 2147483647, got ";
  // Both ends of the range are accepted and the first value beyond each is refused. -0.5 is
  // refused too, not truncated to 0.
  check_cases<std::int32_t>({
      {-2147483648, -2147483648, ""},
      {2147483647, 2147483647, ""},
      {json::parse("-2147483648.0"), -2147483648, ""},
      {2147483648u, std::nullopt, range + "2147483648"},
      {-2147483649LL, std::nullopt, range + "-2147483649"},
      {-0.5, std::nullopt, range + "-0.5"},
  });
}

TEST(CommandArgs, ByteArraysAreCheckedElementByElement) {
  using Bytes = std::vector<std::uint8_t>;
  // Reading stops at the first bad element: in [256, -1, 3.7] only element 0 is reported. An empty
  // array is a valid, empty result, while a string is not taken as bytes.
  check_cases<Bytes>({
      {json::array({0, 255, 7}), Bytes{0, 255, 7}, ""},
      {json::array(), Bytes{}, ""},
      {json::array({256, -1, 3.7}), std::nullopt, "element 0: expected an integer from 0 to 255, got 256"},
      {json::array({1, -1}), std::nullopt, "element 1: expected an integer from 0 to 255, got -1"},
      {json::array({1, 2, 3.7}), std::nullopt, "element 2: expected an integer from 0 to 255, got 3.7"},
      {json::array({1, nullptr}), std::nullopt, "element 1: expected an integer from 0 to 255, got null"},
      {"abc", std::nullopt, "expected an array, got \"abc\""},
  });
}

TEST(CommandArgs, OtherKindsAreRefusedByName) {
  // An integer is accepted where a double is wanted, so -3 gives -3.0, but nothing else is
  // coerced: "1.5" is no number, 1 is no boolean and 5 is no string.
  check_cases<double>({{1.5, 1.5, ""}, {-3, -3.0, ""}, {"1.5", std::nullopt, "expected a number, got \"1.5\""}});
  check_cases<bool>({{false, false, ""}, {1, std::nullopt, "expected true or false, got 1"}});
  check_cases<std::string>({{"x", "x", ""}, {5, std::nullopt, "expected a string, got 5"}});
  check_cases<std::vector<std::string>>({{json::array({"a", 1}), std::nullopt, "element 1: expected a string, got 1"}});
  // A long offending value is cut short in the answer.
  auto long_text = required_arg<std::uint32_t>(json{{"a", std::string(100, 'x')}}, "cmd", "a");
  ASSERT_FALSE(long_text);
  // The value is cut after 64 characters of its JSON form: the opening quote and 63 of the 100
  // letters, then three dots.
  EXPECT_EQ(long_text.error(), "invalid args `a` for command `cmd`: " + kU32 + "\"" + std::string(63, 'x') + "...");
}

TEST(CommandArgs, OptionalArgumentsOfTheWrongKindAreRefusedNotIgnored) {
  struct Case {
    json args;
    std::optional<std::uint32_t> expected;  // absent when the argument is absent
    // Needed because an empty `expected` alone is ambiguous: an absent or null argument succeeds
    // with no value, whereas one of the wrong kind is an error.
    bool refused;
  };
  const Case cases[] = {
      {json::object(), std::nullopt, false},   {{{"timeout", nullptr}}, std::nullopt, false},
      {json::array({1}), std::nullopt, false},  // arguments that are no object have no members
      {{{"timeout", 250}}, 250u, false},       {{{"timeout", "abc"}}, std::nullopt, true},
      {{{"timeout", -5}}, std::nullopt, true}, {{{"timeout", 2.5}}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto got = optional_arg<std::uint32_t>(c.args, "check", "timeout");
    if (c.refused) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with("invalid args `timeout` for command `check`: expected an integer"))
          << got.error();
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.expected);
    }
  }
}

// The commands that read numbers answer with the refusal and change nothing.
TEST(CommandArgs, CommandsRefuseNumbersOutsideTheirType) {
  std::vector<std::string> evaluated;
  // Records each script the hub tries to evaluate, so a listener registered in spite of a bad
  // handler would leave a trace.
  EventHub hub([&](const std::string&, std::string script) { evaluated.push_back(std::move(script)); });
  ResourceTable table;
  struct Case {
    std::function<CommandResult()> run;
    std::string error;
  };
  // The rows share one hub and one table by reference, so a side effect of any of them shows in
  // the checks after the loop.
  const Case cases[] = {
      {[&] {
         return hub.listen("main", {{"event", "e"}, {"handler", -1}});
       },
       "invalid args `handler` for command `listen`: " + kU32 + "-1"},
      {[&] {
         return hub.listen("main", {{"event", "e"}, {"handler", 1.9}});
       },
       "invalid args `handler` for command `listen`: " + kU32 + "1.9"},
      {[&] {
         return hub.listen("main", {{"event", "e"}, {"handler", std::uint64_t{1000000000000}}});
       },
       "invalid args `handler` for command `listen`: " + kU32 + "1000000000000"},
      {[&] {
         return hub.unlisten({{"event", "e"}, {"eventId", -1}});
       },
       "invalid args `eventId` for command `unlisten`: " + kU32 + "-1"},
      {[&] {
         return new_image(table, {{"rgba", {256, -1, 3.7}}, {"width", 1}, {"height", 1}});
       },
       "invalid args `rgba` for command `new`: element 0: expected an integer from 0 to 255, got 256"},
      {[&] {
         // The empty pixel array and the zero height are valid values, which leaves the width as
         // the only argument to refuse.
         return new_image(table, {{"rgba", json::array()}, {"width", -1}, {"height", 0}});
       },
       "invalid args `width` for command `new`: " + kU32 + "-1"},
      {[&] {
         return image_size(table, {{"rid", 0.5}});
       },
       "invalid args `rid` for command `size`: " + kU32 + "0.5"},
      {[&] {
         // Truncated to 32 bits this number would become 1 and could name a real resource, so it
         // must be refused before the lookup.
         return close_resource(table, {{"rid", -4294967295LL}});
       },
       "invalid args `rid` for command `close`: " + kU32 + "-4294967295"},
  };
  for (const auto& c : cases) {
    auto got = c.run();
    ASSERT_FALSE(got) << got->dump();
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_TRUE(evaluated.empty());
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace mv::bridge
