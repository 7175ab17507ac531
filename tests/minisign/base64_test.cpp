/*
 * Checks decode_base64 in three ways: a table of inputs with their exact bytes or error text,
 * round trips over many lengths, and a comparison with libsodium's strict decoder on thousands of
 * slightly altered texts. The table fixes the wording and offsets of the errors, while the
 * comparison looks only at acceptance and the decoded bytes.
 */
#include "updater/base64.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>

#include "test_support.hpp"

namespace mv::updater {
namespace {

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;  // decoded bytes, or the error message
  bool ok;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Base64DecodeTest : public testing::TestWithParam<DecodeCase> {};

// The ASSERT lines stop the case before the result is read the wrong way, as only one of value and
// error exists.
TEST_P(Base64DecodeTest, DecodesOrNamesTheFault) {
  const DecodeCase& c = GetParam();
  const auto result = decode_base64(c.input);
  if (c.ok) {
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(std::string(result->begin(), result->end()), c.expected);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.expected);
  }
}

// Offsets count from zero over the whole input. A wrong symbol is reported ahead of a wrong
// length: "TQ===" has five characters but names the "=" at offset 2. Spare bits must be zero:
// "TQ==" is M because Q is 16 (010000), whose last four bits are unused, while R is 17 (010001)
// and leaves a set bit, so "TR==" is refused. The alphabet case passes the length 48 (64 symbols
// of 6 bits) because its first byte is zero and would end a plain C string.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64DecodeTest,
    testing::Values(
        DecodeCase{"empty", "", "", true}, DecodeCase{"one_byte", "TQ==", "M", true},
        DecodeCase{"two_bytes", "TWE=", "Ma", true}, DecodeCase{"three_bytes", "TWFu", "Man", true},
        DecodeCase{"whole_alphabet", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
                   std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b"
                               "\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7"
                               "\xe3\x9e\xbb\xf3\xdf\xbf",
                               48),
                   true},
        DecodeCase{"trailing_line_feed", "TWFu\n", "Invalid symbol 10, offset 4.", false},
        DecodeCase{"trailing_line_feed_after_padding", "TQ==\n", "Invalid symbol 10, offset 4.", false},
        DecodeCase{"trailing_crlf", "TWFu\r\n", "Invalid symbol 13, offset 4.", false},
        DecodeCase{"inner_space", "TW Fu", "Invalid symbol 32, offset 2.", false},
        DecodeCase{"leading_space", " TWFu", "Invalid symbol 32, offset 0.", false},
        DecodeCase{"url_safe_symbol", "-WFuTWFu", "Invalid symbol 45, offset 0.", false},
        DecodeCase{"url_safe_symbol_in_last_group", "TWFu-_==", "Invalid symbol 45, offset 4.", false},
        DecodeCase{"non_ascii_byte", "\xc3\xa9TWFu==", "Invalid symbol 195, offset 0.", false},
        DecodeCase{"padding_inside", "TQ==TQ==", "Invalid symbol 61, offset 2.", false},
        DecodeCase{"padding_after_one_symbol", "T===", "Invalid symbol 61, offset 1.", false},
        DecodeCase{"padding_only_group", "TWFu====", "Invalid symbol 61, offset 4.", false},
        DecodeCase{"symbol_after_padding", "TQ=A", "Invalid symbol 61, offset 2.", false},
        DecodeCase{"excess_padding", "TQ===", "Invalid symbol 61, offset 2.", false},
        DecodeCase{"single_symbol", "T", "Invalid input length: 1", false},
        DecodeCase{"single_symbol_after_group", "TWFuT", "Invalid input length: 5", false},
        DecodeCase{"missing_padding_two", "TQ", "Invalid padding", false},
        DecodeCase{"missing_padding_one", "TWFuTWE", "Invalid padding", false},
        DecodeCase{"short_padding", "TQ=", "Invalid padding", false},
        DecodeCase{"spare_bits_after_one_byte", "TR==", "Invalid last symbol 82, offset 1.", false},
        DecodeCase{"spare_bits_after_two_bytes", "TWFuTWF=", "Invalid last symbol 70, offset 6.", false}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Lengths 0 to 70 include every remainder modulo 3, so texts with no, one and two padding
// characters all occur. The fixed seed makes a failing length repeatable.
TEST(Base64Decode, RoundTripsEveryLengthEncodedByLibsodium) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length <= 70; ++length) {
    std::vector<unsigned char> bytes(length);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    const auto decoded = decode_base64(test::to_base64(bytes));
    ASSERT_TRUE(decoded.has_value()) << "length " << length << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, bytes) << "length " << length;
  }
}

// libsodium's strict decoder (no ignored characters, padding required) must
// accept exactly the texts ours accepts, with the same bytes: every change of
// one byte to another ASCII byte in a few encodings is compared. (libsodium
// lets some bytes above 0x7F through; the table above covers those.)
TEST(Base64Decode, AcceptsExactlyWhatLibsodiumAccepts) {
  // The originals cover both kinds of padding, alone and after a full group, and texts without
  // padding. Together they have 44 positions, so 44 * 128 = 5632 texts are compared, including
  // each original itself when value equals the byte already there.
  for (const std::string original : {"TQ==", "TWE=", "TWFuTWFu", "TWFuTQ==", "TWFuTWE=", "AAAAAAAAAAAA"}) {
    for (std::size_t pos = 0; pos < original.size(); ++pos) {
      for (int value = 0; value < 128; ++value) {
        std::string text = original;
        text[pos] = static_cast<char>(value);
        // Decoding gives at most three bytes for four symbols, so a buffer as long as the text
        // cannot run out and be mistaken for a refusal.
        std::vector<unsigned char> expected(text.size());
        std::size_t expected_length = 0;
        // With no end pointer given, libsodium fails unless it has consumed the whole text, so
        // trailing characters count as a refusal here too.
        const bool sodium_ok = sodium_base642bin(expected.data(), expected.size(), text.data(), text.size(), nullptr,
                                                 &expected_length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
        expected.resize(expected_length);
        const auto decoded = decode_base64(text);
        // An ASSERT, because the comparison below reads the decoded value and needs it to exist.
        ASSERT_EQ(decoded.has_value(), sodium_ok) << "text " << testing::PrintToString(text);
        if (sodium_ok) {
          EXPECT_EQ(*decoded, expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace mv::updater
