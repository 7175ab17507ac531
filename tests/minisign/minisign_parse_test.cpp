/*
 * Feeds hand-built signature files and public key files to the two parsers and checks either the
 * parsed fields or the exact error. The bytes behind the base64 are plain filler, so the tests
 * cover layout, encoding and the algorithm tag, but not whether a signature verifies. Two tables
 * of named cases drive the parameterised suites, where an empty error means the text must parse. A
 * separate test places a distinct value at each offset to show which bytes end up in which field,
 * and the last one fixes the wording of the error texts.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.hpp"

namespace mv::updater::minisign {
namespace {

// The length is the total including the algorithm tag, so the fill covers only what is left after
// it: for "ED" and a length of 5 the result is 'E', 'D' and three fill bytes. A case can therefore
// miss the required size by exactly one byte by passing the size constant plus or minus 1.
std::string bytes_of(std::string_view algorithm, std::size_t length, unsigned char fill) {
  std::string out(algorithm);
  out.resize(length, static_cast<char>(fill));
  return out;
}

// A signature file from its parts; each line is followed by `eol`.
std::string signature_text(std::string_view signature_line, std::string_view comment_line, std::string_view global_line,
                           std::string_view eol = "\n") {
  std::string out;
  // The parser depends on this order of lines. The end of line also follows the last one, so cases
  // that need a file without it build their text by hand.
  for (std::string_view line :
       {std::string_view("untrusted comment: test"), signature_line, comment_line, global_line}) {
    out += line;
    out += eol;
  }
  return out;
}

// The tag is followed by the key id and the signature, all 0x11 here. The capital "ED" selects the
// digest form, which FillsEveryField checks.
const std::string kGoodSignatureLine = test::to_base64(bytes_of("ED", kSignatureLineSize, 0x11));
// The global signature has no algorithm tag, hence the empty first argument.
const std::string kGoodGlobalLine = test::to_base64(bytes_of("", kSignatureSize, 0x22));
// The parser strips the "trusted comment: " prefix, so the parsed value is only "timestamp:1
// file:a.bin".
const std::string kGoodComment = "trusted comment: timestamp:1 file:a.bin";

struct SignatureCase {
  const char* name;
  std::string text;
  std::optional<Error> error;  // nothing: parses
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name for a
// parameter. Without it the failure output would fall back to a dump of the object's raw bytes.
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

class ParseSignatureTest : public testing::TestWithParam<SignatureCase> {};

TEST_P(ParseSignatureTest, ParsesOrRefuses) {
  const auto result = parse_signature(GetParam().text);
  // Each row that parses has to use kGoodComment, because the success branch compares against that
  // comment's text. The ASSERT comes before any access to the result, as reading the value of a
  // failed result is not allowed.
  if (!GetParam().error) {
    ASSERT_TRUE(result.has_value()) << error_text(result.error());
    EXPECT_EQ(result->trusted_comment, "timestamp:1 file:a.bin");
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *GetParam().error);
  }
}

// Line ends may be LF or CRLF and the final one may be missing, but a lone carriage return at the
// end is refused. The size cases sit one byte either side of the exact length, and a single
// trailing space is enough to spoil the base64. The prefix of the trusted comment is
// case-sensitive, and so is the tag: "ed" is as unsupported as "Ex". The lambda turns each row's
// name into a test name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSignatureTest,
    testing::Values(
        SignatureCase{"line_feeds", signature_text(kGoodSignatureLine, kGoodComment, kGoodGlobalLine), std::nullopt},
        SignatureCase{"crlf", signature_text(kGoodSignatureLine, kGoodComment, kGoodGlobalLine, "\r\n"), std::nullopt},
        SignatureCase{"no_final_line_feed",
                      "untrusted comment: x\n" + kGoodSignatureLine + "\n" + kGoodComment + "\n" + kGoodGlobalLine,
                      std::nullopt},
        SignatureCase{"empty", "", Error::InvalidEncoding},
        SignatureCase{"comment_only", "untrusted comment: x\n", Error::InvalidEncoding},
        SignatureCase{"three_lines", "untrusted comment: x\n" + kGoodSignatureLine + "\n" + kGoodComment + "\n",
                      Error::InvalidEncoding},
        SignatureCase{"short_signature_line",
                      signature_text(test::to_base64(bytes_of("ED", kSignatureLineSize - 1, 0x11)), kGoodComment,
                                     kGoodGlobalLine),
                      Error::InvalidEncoding},
        SignatureCase{"long_signature_line",
                      signature_text(test::to_base64(bytes_of("ED", kSignatureLineSize + 1, 0x11)), kGoodComment,
                                     kGoodGlobalLine),
                      Error::InvalidEncoding},
        SignatureCase{"signature_line_not_base64",
                      signature_text(kGoodSignatureLine + " ", kGoodComment, kGoodGlobalLine), Error::InvalidEncoding},
        SignatureCase{
            "short_global_line",
            signature_text(kGoodSignatureLine, kGoodComment, test::to_base64(bytes_of("", kSignatureSize - 1, 0x22))),
            Error::InvalidEncoding},
        SignatureCase{
            "lone_carriage_return_at_end",
            "untrusted comment: x\n" + kGoodSignatureLine + "\n" + kGoodComment + "\n" + kGoodGlobalLine + "\r",
            Error::InvalidEncoding},
        SignatureCase{"comment_without_prefix",
                      signature_text(kGoodSignatureLine, "timestamp:1 file:a.bin", kGoodGlobalLine),
                      Error::InvalidEncoding},
        SignatureCase{"comment_prefix_capitalised",
                      signature_text(kGoodSignatureLine, "Trusted comment: timestamp:1 file:a.bin", kGoodGlobalLine),
                      Error::InvalidEncoding},
        SignatureCase{
            "unknown_algorithm",
            signature_text(test::to_base64(bytes_of("Ex", kSignatureLineSize, 0x11)), kGoodComment, kGoodGlobalLine),
            Error::UnsupportedAlgorithm},
        SignatureCase{
            "lower_case_family",
            signature_text(test::to_base64(bytes_of("ed", kSignatureLineSize, 0x11)), kGoodComment, kGoodGlobalLine),
            Error::UnsupportedAlgorithm},
        // The encoding is checked in full before the algorithm is looked at.
        SignatureCase{
            "unknown_algorithm_and_bad_comment",
            signature_text(test::to_base64(bytes_of("Ex", kSignatureLineSize, 0x11)), "comment", kGoodGlobalLine),
            Error::InvalidEncoding}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

TEST(ParseSignature, FillsEveryField) {
  std::string signature_line = "Ed";
  // Byte i after the tag has the value i, so a field read from the wrong offset shows up as a
  // wrong number. The key id must be 0 to 7, and the signature must start at 8 and end at
  // kKeyIdSize + kSignatureSize - 1.
  for (int i = 0; i < static_cast<int>(kKeyIdSize + kSignatureSize); ++i) signature_line += static_cast<char>(i);
  const std::string global = bytes_of("", kSignatureSize, 0xA5);
  // The comment line is only the prefix with nothing after it, which parses as an empty trusted
  // comment and is not an error.
  const auto parsed =
      parse_signature(signature_text(test::to_base64(signature_line), "trusted comment: ", test::to_base64(global)));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->message, SignedMessage::RawFile);
  EXPECT_EQ(parsed->key_id, (KeyId{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(parsed->signature[0], 8);
  EXPECT_EQ(parsed->signature[kSignatureSize - 1], kKeyIdSize + kSignatureSize - 1);
  EXPECT_EQ(parsed->trusted_comment, "");
  EXPECT_TRUE(std::ranges::all_of(parsed->global_signature, [](unsigned char b) { return b == 0xA5; }));

  // Only the case of the tag's second letter differs from the text above: "Ed" means the raw file
  // was signed, "ED" its digest.
  const auto prehashed = parse_signature(signature_text(kGoodSignatureLine, kGoodComment, kGoodGlobalLine));
  ASSERT_TRUE(prehashed.has_value());
  EXPECT_EQ(prehashed->message, SignedMessage::FileDigest);
}

struct KeyCase {
  const char* name;
  std::string text;
  std::optional<Error> error;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ParsePublicKeyTest : public testing::TestWithParam<KeyCase> {};

// The parsing rows all fill with the byte 1, so the key id is eight ones and the key begins with
// 1. A new accepted row must use the same fill.
TEST_P(ParsePublicKeyTest, ParsesOrRefuses) {
  const auto result = parse_public_key(GetParam().text);
  if (!GetParam().error) {
    ASSERT_TRUE(result.has_value()) << error_text(result.error());
    EXPECT_EQ(result->key_id, (KeyId{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(result->key[0], 1);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *GetParam().error);
  }
}

// The line feed is part of the constant, so a row appends just the key line. The text itself is
// not checked against the key: the "crlf" row parses with a mere "c" as its comment.
const std::string kComment = "untrusted comment: minisign public key 0101010101010101\n";

// Both "Ed" and "ED" are accepted for a key, while a change to either letter, as in "Ex" or "Rd",
// gives UnsupportedAlgorithm. The key has to be on the second line; placed first, it is refused as
// bad encoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePublicKeyTest,
    testing::Values(
        KeyCase{"raw_family", kComment + test::to_base64(bytes_of("Ed", kPublicKeyLineSize, 1)) + "\n", std::nullopt},
        KeyCase{"prehashed_family", kComment + test::to_base64(bytes_of("ED", kPublicKeyLineSize, 1)), std::nullopt},
        KeyCase{"crlf", "c\r\n" + test::to_base64(bytes_of("Ed", kPublicKeyLineSize, 1)) + "\r\n", std::nullopt},
        KeyCase{"empty", "", Error::InvalidEncoding}, KeyCase{"comment_only", kComment, Error::InvalidEncoding},
        KeyCase{"key_line_first", test::to_base64(bytes_of("Ed", kPublicKeyLineSize, 1)) + "\n",
                Error::InvalidEncoding},
        KeyCase{"short_key", kComment + test::to_base64(bytes_of("Ed", kPublicKeyLineSize - 1, 1)),
                Error::InvalidEncoding},
        KeyCase{"long_key", kComment + test::to_base64(bytes_of("Ed", kPublicKeyLineSize + 1, 1)),
                Error::InvalidEncoding},
        KeyCase{"key_not_base64", kComment + test::to_base64(bytes_of("Ed", kPublicKeyLineSize, 1)) + " \n",
                Error::InvalidEncoding},
        KeyCase{"unknown_algorithm", kComment + test::to_base64(bytes_of("Ex", kPublicKeyLineSize, 1)),
                Error::UnsupportedAlgorithm},
        KeyCase{"wrong_family", kComment + test::to_base64(bytes_of("Rd", kPublicKeyLineSize, 1)),
                Error::UnsupportedAlgorithm}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The comparison is exact, so any rewording of these messages has to be made here too. KeyMismatch
// and VerificationFailed are covered as well, though no parse case above expects them.
TEST(MinisignErrorText, IsTheCheckersOwnText) {
  EXPECT_EQ(error_text(Error::InvalidEncoding), "Invalid encoding in minisign data");
  EXPECT_EQ(error_text(Error::UnsupportedAlgorithm),
            "This signature algorithm is not supported by this implementation");
  EXPECT_EQ(error_text(Error::KeyMismatch), "The signature was created with a different key than the one provided");
  EXPECT_EQ(error_text(Error::VerificationFailed), "The signature verification failed");
}

}  // namespace
}  // namespace mv::updater::minisign
