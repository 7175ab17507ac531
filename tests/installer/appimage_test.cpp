// Replacing the AppImage: plain files and gzip tar archives, and the old
// program back in place after every failure.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include "installer_fixture.hpp"
#include "rename_seam.hpp"
#include "updater/appimage.hpp"
#include "updater/install.hpp"

namespace mv::test {
namespace {

using updater::BundleKind;
using updater::replace_appimage;
using updater::UpdateErrorKind;

const std::string kOldProgram = "#!/bin/sh\necho old program\n";

class AppImageTest : public InstallerFixture {
 protected:
  // No archive entry in these tests has mode 0751, so the mode alone tells whether the old
  // permissions survived.
  void SetUp() override { write_file(program_, kOldProgram, 0751); }

  // A gzip tar archive made by tar from the given files (path inside the
  // archive, content, mode), in that order, all dated `mtime`.
  std::string make_archive(const std::vector<std::tuple<std::string, std::string, mode_t>>& files,
                           long mtime = 1000000000) {
    fs::path root = scratch_ / "archive-root";
    std::string names;
    for (const auto& [name, content, mode] : files) {
      fs::create_directories((root / name).parent_path());
      write_file(root / name, content, mode);
      // Only files are named to tar, in list order, so the archive holds them in that order and no
      // directory entries. The test for the first AppImage entry depends on this.
      names += " " + quote(name);
    }
    fs::path out = scratch_ / "release.tar.gz";
    // ASSERT_TRUE would not compile here, as it returns without a value from a function that
    // returns a string.
    EXPECT_TRUE(shell("tar -C " + quote(root.string()) + " --mtime=@" + std::to_string(mtime) + " -czf " +
                      quote(out.string()) + names));
    std::string bytes = read_file(out);
    // Removing the tree lets a test call this again without files from the call before.
    fs::remove_all(root);
    fs::remove(out);
    return bytes;
  }

  std::expected<void, updater::UpdateError> replace(const std::string& bytes) {
    auto release = release_of(bytes);
    return replace_appimage(release, program_);
  }

  void expect_old_program_in_place() {
    EXPECT_EQ(read_file(program_), kOldProgram);
    EXPECT_EQ(mode_of(program_), 0751u);
  }
};

TEST_F(AppImageTest, PlainFileIsReplacedWithTheOldPermissions) {
  ASSERT_TRUE(replace("new program bytes"));
  EXPECT_EQ(read_file(program_), "new program bytes");
  // A plain file carries no mode of its own, so the program keeps 0751; an archive entry brings
  // its own mode instead.
  EXPECT_EQ(mode_of(program_), 0751u);
  expect_no_temp_dirs_left();
}

TEST_F(AppImageTest, ArchiveInstallsTheFirstAppImageEntryWithItsModeAndTime) {
  std::string archive = make_archive({{"dist/notes.txt", "notes", 0644},
                                      {"dist/Game.AppImage", "new AppImage", 0755},
                                      {"dist/Other.AppImage", "second AppImage", 0700}},
                                     1234567890);
  // The notes come first and must be passed over, and the second AppImage must not overwrite the
  // first: content, mode and time below all belong to the middle entry.
  ASSERT_TRUE(replace(archive));
  EXPECT_EQ(read_file(program_), "new AppImage");
  EXPECT_EQ(mode_of(program_), 0755u);
  // last_write_time counts from the file clock's epoch, which need not be the Unix one, so the
  // Unix seconds given to tar are converted before comparing.
  EXPECT_EQ(
      fs::last_write_time(program_).time_since_epoch(),
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1234567890))).time_since_epoch());
  expect_no_temp_dirs_left();
}

// A release whose entry lacks the execute bit still installs a program its
// owner can start; the other bits stay as the archive has them.
TEST_F(AppImageTest, ArchiveEntryWithoutExecuteBitInstallsARunnableProgram) {
  // The installed mode is the entry's with 0100 added: 0444 becomes 0544, while 0755 has the bit
  // already and stays.
  const std::pair<mode_t, mode_t> cases[] = {{0644, 0744}, {0600, 0700}, {0444, 0544}, {0755, 0755}, {0700, 0700}};
  for (const auto& [entry_mode, installed_mode] : cases) {
    SCOPED_TRACE(entry_mode);
    // From the second round on, this replaces the program that the round before installed.
    ASSERT_TRUE(replace(make_archive({{"dist/Game.AppImage", "#!/bin/sh\necho new program\n", entry_mode}})));
    EXPECT_EQ(mode_of(program_), installed_mode);
    fs::path out = scratch_ / "out";
    ASSERT_TRUE(shell(quote(program_.string()) + " > " + quote(out.string())));
    EXPECT_EQ(read_file(out), "new program\n");
    expect_no_temp_dirs_left();
  }
}

// The extension is matched by case: .appimage is not .AppImage, and the archive counts as having
// no program.
TEST_F(AppImageTest, ArchiveWithOnlyALowerCaseExtensionFailsAndRestores) {
  std::string archive = make_archive({{"dist/game.appimage", "lower case", 0755}});
  auto result = replace(archive);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::NoAppImageInArchive);
  EXPECT_EQ(result.error().message(), "binary for the current target not found in the archive");
  expect_old_program_in_place();
  expect_no_temp_dirs_left();
}

// The name starts with its only dot, so in std::filesystem's terms it is all stem and has no
// extension.
TEST_F(AppImageTest, HiddenFileNamedOnlyByTheExtensionDoesNotCount) {
  std::string archive = make_archive({{"dist/.AppImage", "no stem", 0755}});
  auto result = replace(archive);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::NoAppImageInArchive);
  expect_old_program_in_place();
}

TEST_F(AppImageTest, CorruptArchiveFailsAndRestores) {
  std::string archive = make_archive({{"Game.AppImage", std::string(4096, 'x'), 0755}});
  // Half of the gzip stream is missing, so unpacking ends in an error. Only the failure and the
  // restored program are checked, not the error's kind.
  archive.resize(archive.size() / 2);
  EXPECT_FALSE(replace(archive));
  expect_old_program_in_place();
  expect_no_temp_dirs_left();
}

TEST_F(AppImageTest, FailedWriteLeavesTheOldProgram) {
  // A file size limit makes every write past 16 KiB fail, as a full disk would.
  std::string big(64 * 1024, 'n');
  // The archive shrinks to far less than 16 KiB because it repeats one letter, so there it is the
  // unpacked program that meets the limit.
  for (const auto& [name, bytes] :
       {std::pair{"plain file", big}, std::pair{"archive", make_archive({{"Game.AppImage", big, 0755}})}}) {
    SCOPED_TRACE(name);
    // The release file must be written before the limit is set: the plain one is 64 KiB and would
    // itself fail.
    auto release = release_of(bytes);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG, the "File too large" expected below.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered; a lowered hard limit could not be raised again without
    // privilege.
    limited.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &limited);
    auto result = replace_appimage(release, program_);
    // The limit and the handler belong to the whole process, so they are put back before an
    // assertion can leave the test.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::IoFailure);
    EXPECT_EQ(result.error().message(), "File too large");
    expect_old_program_in_place();
    expect_no_temp_dirs_left();
  }
}

// A first temporary directory that cannot be made moves on to the cache
// directory, as for packages: the backup that cannot be moved back shows
// where it went.
TEST_F(AppImageTest, UncreatableFirstTempDirectoryMovesOnToTheCacheDirectory) {
  EnvOverride missing_tmp("TMPDIR", (scratch_ / "no-such-dir").string());
  ASSERT_TRUE(replace("new program bytes"));
  EXPECT_EQ(read_file(program_), "new program bytes");
  expect_no_temp_dirs_left();

  write_file(program_, kOldProgram, 0751);
  // EROFS is the error the move back is to fail with. The archive below has no AppImage, so the
  // replacement fails and the backup has to be moved back.
  fail_backup_restore_with = EROFS;
  auto result = replace(make_archive({{"notes.txt", "no AppImage here", 0644}}));
  // Reset before the assertions, since an early return would leave the failure switched on for
  // later tests.
  fail_backup_restore_with = 0;
  ASSERT_FALSE(result);
  const std::string prefix = "Read-only file system; the previous version of the program was kept at ";
  // rfind from position 0 can match only at the start, so this checks that the message begins with
  // the prefix.
  ASSERT_EQ(result.error().message().rfind(prefix, 0), 0u) << result.error().message();
  // The path ends in a temporary directory and the backup's file name, so two steps up is the
  // directory that was chosen.
  EXPECT_EQ(fs::path(result.error().message().substr(prefix.size())).parent_path().parent_path(), cache_);
}

TEST_F(AppImageTest, MissingProgramFailsWithoutTouchingAnything) {
  fs::remove(program_);
  auto result = replace("new program bytes");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "No such file or directory");
  // A program that was not there before is not created by the failed replacement.
  EXPECT_FALSE(fs::exists(program_));
  expect_no_temp_dirs_left();
}

TEST_F(AppImageTest, BackupThatCannotBeMovedBackIsKeptAndNamed) {
  fail_backup_restore_with = EROFS;
  auto result = replace(make_archive({{"notes.txt", "no AppImage here", 0644}}));
  fail_backup_restore_with = 0;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::IoFailure);
  const std::string prefix = "Read-only file system; the previous version of the program was kept at ";
  std::string message = result.error().message();
  ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
  fs::path backup = message.substr(prefix.size());
  EXPECT_EQ(backup.filename(), "current_app.AppImage");
  EXPECT_EQ(backup.parent_path().parent_path(), tmp_);
  EXPECT_EQ(read_file(backup), kOldProgram);
  // The backup keeps the program's own mode, while the directory around it is 0700, so other users
  // cannot reach it.
  EXPECT_EQ(mode_of(backup), 0751u);
  EXPECT_EQ(mode_of(backup.parent_path()), 0700u);
}

// Bundle kinds that are not packages, even those of other systems and None, go the AppImage way.
// The kind's number in the content shows that each round really replaced the file.
TEST_F(AppImageTest, KindsOtherThanPackagesReplaceTheAppImage) {
  for (BundleKind kind : {BundleKind::AppImage, BundleKind::Msi, BundleKind::Nsis, BundleKind::None}) {
    auto data = release_of("new for kind " + std::to_string(static_cast<int>(kind)));
    ASSERT_TRUE(
        updater::install_as(kind, data, program_, {"mournvale", *parse_semver("0.2.0"), *parse_semver("0.1.5")}));
    EXPECT_EQ(read_file(program_), "new for kind " + std::to_string(static_cast<int>(kind)));
  }
}

// The AppImage on its own small file system, away from the temporary and
// cache directories: needs the right to mount, in a private mount namespace
// so nothing leaks out of this test process.
class SeparateFileSystemTest : public AppImageTest {
 protected:
  void SetUp() override {
    // A new namespace can still share mount events with its parent, so every mount is also made
    // private; otherwise the mounts below could show up outside.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      GTEST_SKIP() << "mounting is not allowed here";
    fs::create_directories(mnt_);
    ASSERT_EQ(mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=256k"), 0);
    // TearDown also runs after a skipped or failed SetUp, and this keeps it from unmounting what
    // was never mounted.
    mounted_ = true;
    // Must be set before the base SetUp, which writes the old program to program_.
    program_ = mnt_ / "Game.AppImage";
    AppImageTest::SetUp();
  }
  void TearDown() override {
    // MNT_DETACH takes the mount out of the tree even while it is in use. This happens before the
    // fixture's scratch_ member is destroyed.
    if (mounted_) umount2(mnt_.c_str(), MNT_DETACH);
  }
  std::vector<std::string> mount_contents() const { return list_dir(mnt_); }

  fs::path mnt_ = scratch_ / "mnt";
  bool mounted_ = false;
};

TEST_F(SeparateFileSystemTest, UsesATempDirectoryNextToTheAppImage) {
  ASSERT_TRUE(replace("new program bytes"));
  EXPECT_EQ(read_file(program_), "new program bytes");
  // The AppImage is alone again: the temporary directory made beside it is gone.
  EXPECT_EQ(mount_contents(), std::vector<std::string>{"Game.AppImage"});
  expect_no_temp_dirs_left();
}

TEST_F(SeparateFileSystemTest, FullFileSystemLeavesTheOldProgram) {
  // 512 KiB cannot fit on the 256 KiB file system; the release file itself lies in the downloads
  // directory, outside it.
  auto result = replace(std::string(512 * 1024, 'n'));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "No space left on device");
  expect_old_program_in_place();
  EXPECT_EQ(mount_contents(), std::vector<std::string>{"Game.AppImage"});
}

TEST_F(SeparateFileSystemTest, NoCandidateOnTheAppImageFileSystem) {
  // A file mounted onto another path: even its own directory lies on a
  // different file system.
  fs::path target = program_dir_ / "Bound.AppImage";
  // A bind mount of a file needs an existing file to cover, so an empty one is made first.
  write_file(target, "", 0644);
  ASSERT_EQ(mount(program_.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0);
  auto data = release_of("new program bytes");
  auto result = replace_appimage(data, target);
  // Unmounted before the assertions, which may return early.
  umount2(target.c_str(), MNT_DETACH);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::TempDirElsewhere);
  EXPECT_EQ(result.error().message(), "temp directory is not on the same mount point as the AppImage");
  // program_ is the file that was bound over the target, so this checks the content the
  // replacement was aimed at.
  expect_old_program_in_place();
  expect_no_temp_dirs_left();
}

// With no candidate usable (the program's own directory read-only, the others
// missing), the error names each directory and its cause.
TEST_F(SeparateFileSystemTest, NoUsableTempDirectoryNamesEachOne) {
  EnvOverride missing_tmp("TMPDIR", (scratch_ / "no-such-dir").string());
  EnvOverride missing_cache("XDG_CACHE_HOME", (scratch_ / "no-cache").string());
  auto release = release_of("new program bytes");
  // The file system turns read-only only now, after SetUp has written the old program to it.
  ASSERT_EQ(mount(nullptr, mnt_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
  auto result = replace_appimage(release, program_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::NoTempDir);
  // The causes come in the order TMPDIR, cache directory, program's directory, joined by
  // semicolons.
  EXPECT_EQ(result.error().message(), "failed to create temporary directory: " + (scratch_ / "no-such-dir").string() +
                                          ": No such file or directory; " + (scratch_ / "no-cache").string() +
                                          ": No such file or directory; " + mnt_.string() + ": Read-only file system");
  expect_old_program_in_place();
}

}  // namespace
}  // namespace mv::test
