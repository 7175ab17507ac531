// The password taken from a dialog's output: lossy UTF-8, white space
// trimmed at both ends, inner white space kept.
#include <gtest/gtest.h>

#include "updater/secret_bytes.hpp"

namespace mv::updater {
namespace {

struct DialogCase {
  const char* name;
  std::string output;
  std::string password;
};

// googletest finds this by argument lookup and prints the case name in place of the raw bytes of
// the structure.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogOutput : public testing::TestWithParam<DialogCase> {};

TEST_P(DialogOutput, GivesThePassword) {
  SecretBytes output;
  output.append(GetParam().output);
  EXPECT_EQ(password_from_dialog_output(output).view(), GetParam().password);
}

// The trimmed Unicode spaces are U+00A0 (C2 A0) and U+3000 (E3 80 80). E2 82 is a valid start of a
// three-byte sequence, so the pair becomes a single U+FFFD (EF BF BD). ED may not be followed by
// A0 in UTF-8, so in ED A0 80 each byte is invalid by itself and gives its own U+FFFD.
INSTANTIATE_TEST_SUITE_P(Cases, DialogOutput,
                         testing::Values(DialogCase{"plain", "hunter2\n", "hunter2"},
                                         DialogCase{"inner_space_kept", " \t two words \r\n", "two words"},
                                         DialogCase{"unicode_spaces_trimmed", "\xC2\xA0pass\xE3\x80\x80", "pass"},
                                         DialogCase{"non_ascii_kept", "p\xC3\xA4ss\n", "p\xC3\xA4ss"},
                                         DialogCase{"invalid_byte_replaced",
                                                    "a\xFF"
                                                    "b",
                                                    "a\xEF\xBF\xBD"
                                                    "b"},
                                         DialogCase{"truncated_sequence_replaced_once", "a\xE2\x82", "a\xEF\xBF\xBD"},
                                         DialogCase{"surrogate_replaced_per_byte", "\xED\xA0\x80",
                                                    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                                         DialogCase{"only_space", " \n", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The numbers 0 to 999 add up to 10 + 180 + 2700 = 2890 bytes in pieces of one to three, so the
// contents must survive repeated growth, then a move.
TEST(SecretBytes, GrowsAcrossManyAppendsWithoutLosingBytes) {
  SecretBytes s;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    std::string piece = std::to_string(i);
    s.append(piece);
    expected += piece;
  }
  EXPECT_EQ(s.view(), expected);
  SecretBytes moved = std::move(s);
  EXPECT_EQ(moved.view(), expected);
  moved.clear();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace mv::updater
