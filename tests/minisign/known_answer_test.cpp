// Stored vectors: a release text signed once by the minisign CLI with the
// test release key, in both forms, and once with an unrelated key. The
// configured key is the test executable's own key file.

#include <gtest/gtest.h>

#include <functional>

#include "test_support.hpp"
#include "updater/base64.hpp"
#include "updater/release_signature.hpp"

namespace mv::updater {
namespace {

const std::filesystem::path kVectors = MV_MINISIGN_VECTORS;

std::string test_pubkey() {
  // The key goes to the verifier as base64, whose decoder refuses a line feed, so trailing ones
  // have to be removed.
  std::string key = test::read_file(std::filesystem::path(MV_FIXTURES_DIR) / "test-release.pubkey");
  while (!key.empty() && key.back() == '\n') key.pop_back();  // the stored file ends with a line feed
  return key;
}

struct Vector {
  const char* name;
  const char* signature_file;
  // Changes the release or the decoded signature file before verification.
  std::function<void(std::string& release, std::string& signature)> change;
  std::optional<UpdateError> expected;  // nothing: verifies
};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.name; }

// Stands in for "leave both alone", because calling an empty std::function would throw.
void no_change(std::string&, std::string&) {}

// Rewrites the signature line's key id (bytes 2 to 9) with another value.
void patch_key_id(std::string&, std::string& signature) {
  // The signature is on the second line, after the untrusted comment. Its decoded bytes start with
  // two bytes for the algorithm, so byte 2 is the first of the key id. Flipping one bit there
  // leaves the signature itself intact, and the mismatch must be noticed from the id.
  const std::size_t begin = signature.find('\n') + 1;
  const std::size_t end = signature.find('\n', begin);
  auto bytes = decode_base64(signature.substr(begin, end - begin)).value();
  bytes[2] ^= 0x01;
  signature.replace(begin, end - begin, test::to_base64(bytes));
}

const UpdateError kMismatch(UpdateErrorKind::SignatureInvalid,
                            "The signature was created with a different key than the one provided");
const UpdateError kFailed(UpdateErrorKind::SignatureInvalid, "The signature verification failed");
const UpdateError kEncoding(UpdateErrorKind::SignatureInvalid, "Invalid encoding in minisign data");

class KnownAnswerTest : public testing::TestWithParam<Vector> {};

// Changes are made to the signature file's text before it is encoded, so the outer base64 layer is
// well formed in each case and the expected errors come from the minisign data inside.
TEST_P(KnownAnswerTest, Verifies) {
  const Vector& v = GetParam();
  std::string release = test::read_file(kVectors / "release.txt");
  std::string signature = test::read_file(kVectors / v.signature_file);
  v.change(release, signature);
  const auto result = verify_release_signature(test::as_bytes(release), test::to_base64(signature), test_pubkey());
  if (!v.expected) {
    EXPECT_TRUE(result.has_value()) << result.error().message();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *v.expected) << result.error().message();
  }
}

// For three lines, the search starts before the final line feed and finds the one ending line
// three. Cutting five bytes removes the final line feed and one group of four characters, so the
// global signature's 88 characters become 84, still valid base64 but only 63 bytes instead of 64.
// Keeping 40 bytes from the first line feed on leaves 39 characters of the signature line, which
// is no whole number of groups.
INSTANTIATE_TEST_SUITE_P(
    Vectors, KnownAnswerTest,
    testing::Values(
        Vector{"good_prehashed", "prehashed.minisig", no_change, std::nullopt},
        Vector{"good_legacy", "legacy.minisig", no_change, std::nullopt},
        Vector{"tampered_prehashed", "prehashed.minisig", [](std::string& r, std::string&) { r[0] ^= 0x20; }, kFailed},
        Vector{"tampered_legacy", "legacy.minisig", [](std::string& r, std::string&) { r.back() = ' '; }, kFailed},
        Vector{"appended_byte", "prehashed.minisig", [](std::string& r, std::string&) { r += '\0'; }, kFailed},
        Vector{"other_key", "other-key.minisig", no_change, kMismatch},
        Vector{"patched_key_id", "legacy.minisig", patch_key_id, kMismatch},
        Vector{"truncated_to_three_lines", "prehashed.minisig",
               [](std::string&, std::string& s) { s.resize(s.rfind('\n', s.size() - 2) + 1); }, kEncoding},
        Vector{"truncated_global_signature", "prehashed.minisig",
               [](std::string&, std::string& s) { s.resize(s.size() - 5); }, kEncoding},
        Vector{"truncated_inside_signature_line", "legacy.minisig",
               [](std::string&, std::string& s) { s.resize(s.find('\n') + 40); }, kEncoding},
        Vector{"empty_signature_file", "legacy.minisig", [](std::string&, std::string& s) { s.clear(); }, kEncoding}),
    [](const testing::TestParamInfo<Vector>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mv::updater
