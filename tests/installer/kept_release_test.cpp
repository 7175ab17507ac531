// A release kept for the player: how it is put in the cache, what counts as
// one at the next start, and which kept releases are deleted unread.
#include <gtest/gtest.h>

#include "core/deployment.hpp"
#include "core/json_reader.hpp"
#include "installer_fixture.hpp"
#include "updater/kept_release.hpp"

namespace mv::test {
namespace {

using updater::KeptRelease;

constexpr const char* kIdentifier = "com.ostrel.mournvale";
const std::string kRelease = "release bytes";

class KeptReleaseTest : public InstallerFixture {
 protected:
  fs::path folder_ = cache_ / kIdentifier / "update";

  updater::PendingUpdate offered(const std::string& version) const {
    updater::PendingUpdate update;
    update.version = version;
    update.signature = "c2lnbmF0dXJl";
    return update;
  }

  KeptRelease keep(const std::string& bytes, const std::string& version) {
    auto kept = updater::keep_release(release_of(bytes), offered(version), folder_);
    EXPECT_TRUE(kept) << kept.error().message();
    return *kept;
  }
};

TEST_F(KeptReleaseTest, KeptInAPrivateFolderOfTheCacheAndFoundAgain) {
  EXPECT_EQ(updater::kept_release_folder(kIdentifier), folder_);
  keep("an earlier release", "0.1.9");
  KeptRelease kept = keep(kRelease, "0.2.0");
  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(mode_of(folder_.parent_path()), 0700u);
  EXPECT_EQ(list_dir(folder_.parent_path()), std::vector<std::string>{"update"});  // nothing half-made beside it
  EXPECT_EQ(read_file(folder_ / "release"), kRelease);
  EXPECT_TRUE(list_dir(downloads_).empty());  // the downloaded file's directory went with it

  auto found = updater::find_kept_release(folder_);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->folder, kept.folder);
  EXPECT_EQ((*found)->version, "0.2.0");
  EXPECT_EQ((*found)->signature, "c2lnbmF0dXJl");
}

TEST_F(KeptReleaseTest, NothingKeptIsNoRelease) {
  auto found = updater::find_kept_release(folder_);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
}

// What stands in the folder at the next start and is not a kept release is
// deleted, with the reason.
TEST_F(KeptReleaseTest, AnythingElseInTheFolderIsDeleted) {
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& folder);
    std::string reason;
  };
  const Case cases[] = {
      {"others may enter", [](const fs::path& f) { fs::permissions(f, fs::perms(0755)); },
       "others may enter the folder"},
      {"not JSON", [](const fs::path& f) { write_file(f / "release.json", "{"); },
       parse_json<nlohmann::json>("{").error()},
      {"no signature", [](const fs::path& f) { write_file(f / "release.json", R"({"version":"0.2.0"})"); },
       "release.json lacks the version or the signature"},
      {"a FIFO",
       [](const fs::path& f) {
         fs::remove(f / "release.json");
         ASSERT_EQ(::mkfifo((f / "release.json").c_str(), 0600), 0);
       },
       "not a regular file (a FIFO)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keep(kRelease, "0.2.0");
    c.spoil(folder_);
    auto found = updater::find_kept_release(folder_);
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().deleted);
    EXPECT_EQ(found.error().message(), "the release kept in " + folder_.string() + " was deleted: " + c.reason);
    EXPECT_FALSE(fs::exists(folder_));
  }
}

// The distribution updated the program meanwhile: the kept release is
// deleted before anything reads it.
TEST_F(KeptReleaseTest, NotNewerThanTheRunningVersionIsDeleted) {
  for (const char* running : {"0.2.0", "0.3.0"}) {
    SCOPED_TRACE(running);
    KeptRelease kept = keep(kRelease, "0.2.0");
    auto installed = updater::install_kept_release(kept, {*parse_semver(running), "", program_.string()});
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().deleted);
    EXPECT_EQ(installed.error().message(), "the release kept in " + folder_.string() +
                                               " was deleted: release refused: the kept version 0.2.0 is not newer "
                                               "than the running version " +
                                               running);
    EXPECT_FALSE(fs::exists(folder_));
  }
}

// A kept signature goes through the same reading as the manifest's: one
// that cannot be read deletes the release with the verifier's own error.
TEST_F(KeptReleaseTest, UnreadableSignatureIsDeleted) {
  KeptRelease kept = keep(kRelease, "0.2.0");
  auto installed = updater::install_kept_release(
      kept, {*parse_semver("0.1.5"), std::string(deployment::release_pubkey()), program_.string()});
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().deleted);
  EXPECT_EQ(installed.error().error,
            updater::UpdateError(updater::UpdateErrorKind::SignatureInvalid, "Invalid encoding in minisign data"));
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace mv::test
