// What a hostile or broken update host cannot do to a download: make it grow
// without end, write past what it announced, fill the disk, or serve the
// release over plain http. Each failure is one error, and nothing is left in
// any directory a temporary file may go to.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "signed_release.hpp"
#include "updater/download.hpp"
#include "updater/release_writer.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;
using test::make_release;
using test::random_bytes;
using test::Release;
using test::server;
using test::update_for;

class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks resident in its quarantine (256 MiB by
// default), so there the bound is checked on the heap in use instead, as its
// allocator counts it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
constexpr bool kUnderAddressSanitizer = true;
std::uint64_t heap_in_use() { return __sanitizer_get_current_allocated_bytes(); }
#else
constexpr bool kUnderAddressSanitizer = false;
std::uint64_t heap_in_use() { return 0; }
#endif

// The process's peak resident memory so far, in bytes.
std::uint64_t peak_rss() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// The three places a temporary file may go (the temporary directory, the
// cache directory and the program's directory), each its own folder under
// `root`.
class Candidates {
 public:
  explicit Candidates(const fs::path& root) : root_(root) {
    for (const auto& d : {tmp(), cache(), program().parent_path()}) fs::create_directories(d);
  }
  fs::path tmp() const { return root_ / "tmp"; }
  fs::path cache() const { return root_ / "cache"; }
  fs::path program() const { return root_ / "opt" / "mournvale"; }
  std::vector<fs::path> dirs() const { return {tmp(), cache(), program().parent_path()}; }

  void expect_nothing_left() const {
    for (const auto& d : dirs()) EXPECT_TRUE(fs::is_empty(d)) << d;
  }

 private:
  fs::path root_;
  EnvOverride tmpdir_{"TMPDIR", tmp().string()};
  EnvOverride cache_{"XDG_CACHE_HOME", cache().string()};
};

class DownloadLimits : public testing::Test {
 protected:
  std::expected<ReleaseFile, UpdateError> fetch(const std::string& path, const Release& r,
                                                std::uint64_t limit = kReleaseSizeLimit) {
    PendingUpdate u = update_for(server().url(path), r.signature);
    u.program_path = places_.program().string();
    u.transport.release_size_limit = limit;
    chunks_ = 0;
    return download(
        u,
        [this](std::size_t n, std::optional<std::uint64_t>) {
          chunks_ += n;
          most_heap_ = std::max(most_heap_, heap_in_use());
        },
        nullptr);
  }

  // Made before TMPDIR points into `root_`: the server and its files.
  test::HttpsEnv& env_ = test::https_env();
  TempDir files_;
  TempDir root_;
  Candidates places_{root_.path()};
  std::uint64_t chunks_ = 0;     // bytes reported to the progress callback
  std::uint64_t most_heap_ = 0;  // under AddressSanitizer: the most heap in use at a report
};

TEST_F(DownloadLimits, OversizedOrOverlongBodiesFailAndLeaveNothing) {
  Release r = make_release(files_, "r.bin", random_bytes(256 * 1024));
  const std::uint64_t small_limit = std::uint64_t{3} << 20;
  struct Case {
    const char* name;
    nlohmann::json route;
    std::uint64_t limit;
    std::string message;     // after the URL
    std::uint64_t reported;  // most bytes the progress callback may see
  };
  const Case cases[] = {
      {"longer than its Content-Length",
       {{"body_file", r.file.string()}, {"content_length", "100000"}},
       kReleaseSizeLimit,
       " is longer than the 100000 bytes its response announced",
       100000},
      {"announced beyond the ceiling",
       {{"body_file", r.file.string()}, {"content_length", "4294967297"}},
       kReleaseSizeLimit,
       " is 4294967297 bytes long, more than the limit of 4 GiB",
       0},
      {"without end and without a length",
       {{"body", "x"}, {"endless", true}, {"content_length", nullptr}},
       small_limit,
       " is larger than the limit of 3 MiB",
       small_limit},
      {"without end after an honest-looking length",
       {{"body", "x"}, {"endless", true}, {"content_length", "1024"}},
       small_limit,
       " is longer than the 1024 bytes its response announced",
       1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().set_routes({{"/r.bin", c.route}});
    auto result = fetch("/r.bin", r, c.limit);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::TooLarge);
    EXPECT_EQ(result.error().message(), "the release at " + server().url("/r.bin") + c.message);
    EXPECT_LE(chunks_, c.reported);
    places_.expect_nothing_left();
  }
}

// An endless body stops at the ceiling, and the process holds no more than
// a small, fixed amount of it at any time.
TEST_F(DownloadLimits, EndlessBodyKeepsMemoryBounded) {
  Release r = make_release(files_, "r.bin", "x");
  server().set_routes({{"/endless", {{"body", "x"}, {"endless", true}, {"content_length", nullptr}}}});
  const std::uint64_t before = kUnderAddressSanitizer ? heap_in_use() : peak_rss();
  auto result = fetch("/endless", r, std::uint64_t{192} << 20);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::TooLarge);
  EXPECT_GT(chunks_, std::uint64_t{190} << 20);  // it really ran up to the limit
  EXPECT_LT(kUnderAddressSanitizer ? most_heap_ : peak_rss(), before + (std::uint64_t{32} << 20));
  places_.expect_nothing_left();
}

TEST_F(DownloadLimits, PlainHttpReleaseIsNotRequested) {
  Release r = make_release(files_, "r.bin", "abc");
  server().set_routes({{"/r.bin", {{"body_file", r.file.string()}}}});
  const std::string https_url = server().url("/r.bin");
  const std::string http_url = "http://" + https_url.substr(std::string("https://").size());
  for (const std::string& url : {http_url, std::string("HTTP://example.invalid/r.bin"), std::string("ftp://x/r")}) {
    PendingUpdate u = update_for(url, r.signature);
    u.program_path = places_.program().string();
    auto result = download(u, nullptr, nullptr);
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::InsecureReleaseUrl);
    EXPECT_EQ(result.error().message(), "The release URL must use a secure protocol like `https`: " + url);
  }
  EXPECT_TRUE(server().requests().empty());
  places_.expect_nothing_left();

  // Allowed outright, plain http is tried (and fails here, against a TLS port).
  PendingUpdate u = update_for(http_url, r.signature);
  u.program_path = places_.program().string();
  u.transport.dangerous_insecure_transport_protocol = true;
  auto result = download(u, nullptr, nullptr);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::HttpClient);
}

// A release whose signature does not verify is deleted, in either form.
TEST_F(DownloadLimits, UnverifiedReleaseLeavesNothing) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    Release r = make_release(files_, "r.bin", random_bytes(3 << 20), legacy);
    std::string changed = r.content;
    changed[changed.size() / 2] ^= 1;
    fs::path served = files_.path() / "changed.bin";
    std::ofstream(served, std::ios::binary) << changed;
    server().set_routes({{"/r.bin", {{"body_file", served.string()}}}});
    auto result = fetch("/r.bin", r);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "The signature verification failed");
    EXPECT_EQ(chunks_, changed.size());
    places_.expect_nothing_left();
  }
}

// Temporary directories on file systems of their own: small, full or
// read-only. Needs the right to mount, in a private mount namespace so
// nothing leaks out of this test process.
class TempSpace : public DownloadLimits {
 protected:
  void SetUp() override {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      GTEST_SKIP() << "mounting is not allowed here";
  }
  void TearDown() override {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
  void mount_tmpfs(const fs::path& dir, const std::string& size) {
    ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0);
    mounted_.push_back(dir);
  }
  void make_read_only(const fs::path& dir) {
    ASSERT_EQ(mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0);
    mounted_.push_back(dir);
    ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  }

  std::vector<fs::path> mounted_;
};

TEST_F(TempSpace, ReleaseThatDoesNotFitFailsBeforeAndWhileWriting) {
  for (const auto& d : places_.dirs()) mount_tmpfs(d, "1m");
  const std::size_t size = 12 << 20;
  Release r = make_release(files_, "r.bin", random_bytes(size));

  // Announced: no directory has room, and each says so.
  server().set_routes({{"/r.bin", {{"body_file", r.file.string()}}}});
  auto result = fetch("/r.bin", r);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::NoTempDir);
  std::string expected = "failed to create temporary directory: ";
  for (const auto& d : places_.dirs())
    expected += (d == places_.tmp() ? "" : "; ") + d.string() + ": the release needs " + std::to_string(size) +
                " bytes, 1048576 are free";
  EXPECT_EQ(result.error().message(), expected);
  EXPECT_EQ(chunks_, 0u);
  places_.expect_nothing_left();

  // Not announced: the writing stops at the first block that does not fit,
  // and the transfer soon after, well before the end of the release.
  server().set_routes({{"/r.bin", {{"body_file", r.file.string()}, {"content_length", nullptr}}}});
  result = fetch("/r.bin", r);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::TempFile);
  const std::string prefix = "not enough free space in " + places_.tmp().string() + " for the release: ";
  EXPECT_EQ(result.error().message().rfind(prefix, 0), 0u) << result.error().message();
  EXPECT_LE(chunks_, (ReleaseWriter::kBlocks + 2) * ReleaseFile::kBlockSize);
  places_.expect_nothing_left();
}

TEST_F(TempSpace, ReadOnlyTemporaryDirectoriesAreNamed) {
  Release r = make_release(files_, "r.bin", "abc");
  server().set_routes({{"/r.bin", {{"body_file", r.file.string()}}}});
  // The first one alone read-only: the cache directory serves.
  make_read_only(places_.tmp());
  {
    auto served = fetch("/r.bin", r);
    ASSERT_TRUE(served.has_value()) << served.error().message();
    EXPECT_EQ(served->parent(), places_.cache());
  }
  make_read_only(places_.cache());
  make_read_only(places_.program().parent_path());
  auto result = fetch("/r.bin", r);
  ASSERT_FALSE(result.has_value());
  std::string expected = "failed to create temporary directory: ";
  for (const auto& d : places_.dirs())
    expected += (d == places_.tmp() ? "" : "; ") + d.string() + ": Read-only file system";
  EXPECT_EQ(result.error().message(), expected);
}

}  // namespace
}  // namespace mv::updater
