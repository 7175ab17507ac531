// Signatures made at test time by the minisign CLI, in its default
// (pre-hashed) form and its legacy form, with two freshly made keys.

#include <gtest/gtest.h>

#include <random>

#include "test_support.hpp"
#include "updater/base64.hpp"
#include "updater/release_signature.hpp"

namespace mv::updater {
namespace {

enum class Form { Prehashed, Legacy };

// Keys and signatures are made once for the suite in a shared directory. The tests read the files
// and alter only copies in memory, so they do not depend on their order.
class MinisignCliTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    const auto& d = dir_->path();
    // The fixed seed gives the same 4096 release bytes in each run; only the keys are new.
    std::mt19937 random(42);
    std::string release(4096, '\0');
    for (auto& c : release) c = static_cast<char>(random());
    test::write_file(d / "release.bin", release);
    test::write_file(d / "empty.bin", "");
    // -G makes a key pair, and -W leaves the secret key without a password, so that the tool does
    // not stop to ask for one.
    for (const char* key : {"ours", "theirs"}) {
      test::run_minisign({"-G", "-W", "-p", (d / (std::string(key) + ".pub")).string(), "-s",
                          (d / (std::string(key) + ".key")).string()});
    }
    sign("ours", "release.bin", "pre.minisig", false);
    sign("ours", "release.bin", "legacy.minisig", true);
    sign("theirs", "release.bin", "theirs.minisig", false);
    sign("ours", "empty.bin", "empty-pre.minisig", false);
    sign("ours", "empty.bin", "empty-legacy.minisig", true);
  }

  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The trusted comment is set with -t to a known text, which ChangedTrustedCommentFails later
  // searches for. Without it the tool would write one of its own.
  static void sign(const std::string& key, const std::string& file, const std::string& out, bool legacy) {
    const auto& d = dir_->path();
    std::vector<std::string> args = {"-S",
                                     "-s",
                                     (d / (key + ".key")).string(),
                                     "-m",
                                     (d / file).string(),
                                     "-x",
                                     (d / out).string(),
                                     "-t",
                                     "timestamp:1765800000"};
    // -l asks for the legacy form and is placed directly after -S.
    if (legacy) args.insert(args.begin() + 1, "-l");
    test::run_minisign(args);
  }

  static std::string file(const std::string& name) { return test::read_file(dir_->path() / name); }
  // The configured key is the whole public key file, comment line included, encoded in base64 once
  // more. Signature files get the same outer layer in verify.
  static std::string pubkey(const std::string& key = "ours") { return test::to_base64(file(key + ".pub")); }
  static std::string release() { return file("release.bin"); }
  static std::string signature_file(Form form) {
    return file(form == Form::Prehashed ? "pre.minisig" : "legacy.minisig");
  }

  // The default key is evaluated at each call, not once, so it reads the file only after the
  // suite's setup has created it.
  static std::expected<std::string, UpdateError> verify(std::string_view data, std::string_view signature_file_text,
                                                        const std::string& key = pubkey()) {
    return verify_release_signature(test::as_bytes(data), test::to_base64(signature_file_text), key);
  }

  static inline test::TempDir* dir_ = nullptr;
};

std::string signature_line_algorithm(const std::string& signature_file_text) {
  const std::size_t begin = signature_file_text.find('\n') + 1;
  const std::size_t end = signature_file_text.find('\n', begin);
  const auto bytes = decode_base64(signature_file_text.substr(begin, end - begin)).value();
  return std::string(bytes.begin(), bytes.begin() + 2);
}

const UpdateError kFailed(UpdateErrorKind::SignatureInvalid, "The signature verification failed");

// The algorithm checks come first to prove that the tool really produced two different forms;
// otherwise the loop could pass by verifying the same form twice.
TEST_F(MinisignCliTest, BothFormsVerify) {
  ASSERT_EQ(signature_line_algorithm(signature_file(Form::Prehashed)), "ED");
  ASSERT_EQ(signature_line_algorithm(signature_file(Form::Legacy)), "Ed");
  for (const Form form : {Form::Prehashed, Form::Legacy}) {
    const auto result = verify(release(), signature_file(form));
    EXPECT_TRUE(result.has_value()) << result.error().message();
  }
}

TEST_F(MinisignCliTest, EmptyFileVerifiesInBothForms) {
  EXPECT_TRUE(verify("", file("empty-pre.minisig")).has_value());
  EXPECT_TRUE(verify("", file("empty-legacy.minisig")).has_value());
  // The signature of the empty file must not fit other data, which shows that the successes above
  // do depend on the contents.
  EXPECT_EQ(verify(release(), file("empty-pre.minisig")).error(), kFailed);
}

// The mismatch is tried from both sides: a foreign signature against our key, and our signature
// against the foreign key.
TEST_F(MinisignCliTest, AnotherKeyIsNamed) {
  const UpdateError mismatch(UpdateErrorKind::SignatureInvalid,
                             "The signature was created with a different key than the one provided");
  EXPECT_EQ(verify(release(), file("theirs.minisig")).error(), mismatch);
  EXPECT_EQ(verify(release(), signature_file(Form::Legacy), pubkey("theirs")).error(), mismatch);
}

TEST_F(MinisignCliTest, OneChangedByteInTheFileFails) {
  for (const Form form : {Form::Prehashed, Form::Legacy}) {
    // The first, a middle and the last byte of the 4096-byte release.
    for (const std::size_t pos : {std::size_t{0}, std::size_t{2048}, std::size_t{4095}}) {
      std::string changed = release();
      changed[pos] ^= 0x01;
      EXPECT_EQ(verify(changed, signature_file(form)).error(), kFailed) << "byte " << pos;
    }
  }
}

TEST_F(MinisignCliTest, ChangedTrustedCommentFails) {
  for (const Form form : {Form::Prehashed, Form::Legacy}) {
    std::string signature = signature_file(form);
    const std::size_t at = signature.find("timestamp:1765800000");
    ASSERT_NE(at, std::string::npos);
    // The text is 20 characters long (10 for "timestamp:" and 10 digits), so only the last digit
    // changes. The file's own signature still fits; the global signature, which also covers the
    // trusted comment, does not.
    signature.replace(at, 20, "timestamp:1765800001");
    EXPECT_EQ(verify(release(), signature).error(), kFailed);
  }
}

TEST_F(MinisignCliTest, TrailingLineFeedIsNotSkipped) {
  const std::string signature = test::to_base64(signature_file(Form::Prehashed)) + "\n";
  const auto result = verify_release_signature(test::as_bytes(release()), signature, pubkey());
  ASSERT_FALSE(result.has_value());
  // The line feed is symbol 10 and sits at the last index, size() - 1, so the error must point
  // exactly there.
  EXPECT_EQ(result.error(), UpdateError(UpdateErrorKind::Base64Invalid,
                                        "Invalid symbol 10, offset " + std::to_string(signature.size() - 1) + "."));

  // The line feed is taken off the signature again and added to the key, so the only thing left to
  // refuse is the key.
  const auto key_result =
      verify_release_signature(test::as_bytes(release()), signature.substr(0, signature.size() - 1), pubkey() + "\n");
  ASSERT_FALSE(key_result.has_value());
  EXPECT_EQ(key_result.error().kind(), UpdateErrorKind::Base64Invalid);
}

TEST_F(MinisignCliTest, DecodedBytesThatAreNoTextAreNamed) {
  // The bytes FF and FE never occur in UTF-8. The outer base64 is valid, so the failure has to
  // come from the later step that turns the bytes into text.
  const std::string not_text = test::to_base64(std::string("untrusted comment: \xff\xfe\n"));
  const auto result = verify_release_signature(test::as_bytes(release()), not_text, pubkey());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::SignatureNotText);
  EXPECT_EQ(result.error().message(),
            "The signature " + not_text +
                " could not be decoded, please check if it is a valid base64 string. The signature must be the "
                "contents of the `.sig` file generated by the Kestrel bundler, as a string.");
}

// Nothing after the untrusted comment line may change without the signature
// being refused; the untrusted comment itself is covered by nothing.
void expect_every_covered_byte_change_rejected(const std::string& original, const std::string& data,
                                               const std::string& key) {
  // Index of the first byte after the untrusted comment line. From here on, line feeds and the
  // words before the trusted comment are changed as well.
  const std::size_t covered = original.find('\n') + 1;
  std::size_t accepted = 0;
  for (std::size_t pos = covered; pos < original.size(); ++pos) {
    for (int value = 0; value < 256; ++value) {
      if (static_cast<char>(value) == original[pos]) continue;
      std::string changed = original;
      changed[pos] = static_cast<char>(value);
      const auto result = verify_release_signature(test::as_bytes(data), test::to_base64(changed), key);
      if (result.has_value()) {
        ++accepted;
        // ADD_FAILURE does not end the loop, so one run lists every accepted change.
        ADD_FAILURE() << "accepted with byte " << pos << " set to " << value;
      }
    }
  }
  EXPECT_EQ(accepted, 0u);

  std::string comment_changed = original;
  // covered - 1 is the line feed, so covered - 2 is the last character of the untrusted comment.
  // Choosing between X and Y guarantees a real change, and its acceptance shows that the refusals
  // above are not simply a verifier that rejects everything.
  comment_changed[covered - 2] = comment_changed[covered - 2] == 'X' ? 'Y' : 'X';
  EXPECT_TRUE(verify_release_signature(test::as_bytes(data), test::to_base64(comment_changed), key).has_value());
}

// The changes include swapping the form: "ED" begins the encoded line with RU and "Ed" with RW, so
// one changed character turns a pre-hashed signature into a legacy one, which must fail too.
TEST_F(MinisignCliTest, EverySingleByteChangeOutsideTheUntrustedCommentIsRejectedPrehashed) {
  expect_every_covered_byte_change_rejected(signature_file(Form::Prehashed), release(), pubkey());
}

TEST_F(MinisignCliTest, EverySingleByteChangeOutsideTheUntrustedCommentIsRejectedLegacy) {
  expect_every_covered_byte_change_rejected(signature_file(Form::Legacy), release(), pubkey());
}

}  // namespace
}  // namespace mv::updater
