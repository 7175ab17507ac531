// What the updater keeps between runs, read back as outside input: the
// install's seed, the last manifest and the check schedule.

#include "updater/update_memory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "updater/install_seed.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

// `lstat` looks at the path itself, so a symbolic link left in place would show its own mode and
// not its target's. The mask drops the file type and keeps the permission bits along with setuid,
// setgid and sticky. If the call fails, the zeroed struct gives 0, which matches no expected mode.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(InstallSeed, DrawnOnceKeptPrivateAndTheSameAtEveryLoad) {
  TempDir dir;
  // Neither folder exists yet, so the first load has to create both before it can store the seed.
  const fs::path data = dir / "data" / "com.ostrel.mournvale";
  auto first = load_install_seed(data);
  ASSERT_TRUE(first.seed);
  EXPECT_FALSE(first.line) << "the first draw is no damage";
  EXPECT_EQ(mode_of(data / kInstallSeedFile), 0600u);
  // Later loads must read the stored seed and not draw again, or the install would change its
  // place in a rollout from run to run.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(load_install_seed(data).seed, first.seed);
  TempDir other;
  EXPECT_NE(load_install_seed(other.path()).seed, first.seed) << "each install draws its own";
}

TEST(InstallSeed, ADamagedSeedIsDrawnAnewWithOneLine) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* why;
  };
  // Each case has one thing wrong. The 32 'A's are hexadecimal but upper case, so only lower-case
  // digits are accepted. The 70,000 zeros are all valid digits and are turned down for size.
  // Opening a FIFO for reading can block until a writer comes, and `/dev/zero` never ends, so the
  // kind of file has to be settled before any reading.
  const Case cases[] = {
      {"short", [](const fs::path& p) { test::write_file(p, "00ff"); }, "not 32 hexadecimal digits"},
      {"not hexadecimal", [](const fs::path& p) { test::write_file(p, std::string(32, 'g')); },
       "not 32 hexadecimal digits"},
      {"upper case", [](const fs::path& p) { test::write_file(p, std::string(32, 'A')); }, "not 32 hexadecimal digits"},
      {"large", [](const fs::path& p) { test::write_file(p, std::string(70'000, '0')); }, "larger than 65536 bytes"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file (a FIFO)"},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file (a character device)"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file (a directory)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir / kInstallSeedFile;
    // An `ASSERT_` inside a damage function leaves only that function, and the loop goes on.
    c.damage(path);
    auto loaded = load_install_seed(dir.path());
    ASSERT_TRUE(loaded.seed) << c.name;
    ASSERT_TRUE(loaded.line) << c.name;
    EXPECT_EQ(*loaded.line,
              "the install's rollout seed in " + path.string() + " was damaged (" + c.why + "): drawn anew")
        << c.name;
    EXPECT_EQ(test::read_file(path), seed_text(*loaded.seed)) << c.name;
    // `mode_of` does not follow links, so 0600 in the link case means that the link itself was
    // replaced by a regular file and nothing was written through it.
    EXPECT_EQ(mode_of(path), 0600u) << c.name;
    EXPECT_EQ(load_install_seed(dir.path()).seed, loaded.seed) << c.name;
  }
}

TEST(InstallSeed, ASeedThatCannotBeKeptLeavesTheInstallWithout) {
  TempDir dir;
  // A file where the data directory's parent should be: no folder can be
  // made there, not even by root.
  test::write_file(dir / "not-a-folder", "x");
  // A seed that cannot be stored is not handed out for this run either, since the next run would
  // draw a different one. The caller gets no seed and a line that says why.
  auto loaded = load_install_seed(dir / "not-a-folder" / "data");
  EXPECT_FALSE(loaded.seed);
  ASSERT_TRUE(loaded.line);
  EXPECT_NE(loaded.line->find("could not be kept"), std::string::npos) << *loaded.line;
}

TEST(KeptManifest, ValidatorsGoBackOnlyToTheirOwnUrl) {
  // The fields are URL, ETag, Last-Modified and body. Each validator goes back in its own
  // conditional header, byte for byte, quotes included.
  const KeptManifest kept{"https://h/latest.json", "\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT", "{}"};
  EXPECT_EQ(revalidation_headers(kept, "https://h/latest.json"),
            (HeaderList{{"If-None-Match", "\"v1\""}, {"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}));
  // The path is the same and only the host differs. A validator means something only to the URL
  // that issued it, so the whole address has to match.
  EXPECT_TRUE(revalidation_headers(kept, "https://other/latest.json").empty());
  EXPECT_TRUE(revalidation_headers(std::nullopt, "https://h/latest.json").empty());
}

TEST(KeptManifest, KeptOnlyWithAValidatorThatCanBeSentBack) {
  const std::string url = "https://h/latest.json";
  // Without a validator, the copy could never be confirmed as current, so there is no use in
  // keeping it.
  EXPECT_FALSE(manifest_to_keep(url, {{"Content-Type", "application/json"}}, "{}"));
  EXPECT_FALSE(manifest_to_keep(url, {{"ETag", "\"a\x01\""}}, "{}")) << "a control character";
  EXPECT_FALSE(manifest_to_keep(url, {{"ETag", "\"v1\""}}, std::string(70'000, ' '))) << "too large to keep";
  // The lower-case name shows that headers are matched without regard to case, and the weak "W/"
  // mark has to survive as part of the value.
  auto kept = manifest_to_keep(url, {{"etag", "W/\"v1\""}}, "{\"version\":\"1.0.0\"}");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->etag, "W/\"v1\"");
  EXPECT_FALSE(kept->last_modified);
  auto back = parse_kept_manifest(kept_manifest_text(*kept));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *kept);
  // The kept file is read as strictly as a reply: empty text, missing members and a body that is
  // no string are all refused. In the last case the escapes turn into a real line break, which
  // would start a header line of its own if the tag were sent back.
  for (const char* damaged : {"", "{}", R"({"url": "u"})", R"({"url": "u", "body": 1})",
                              "{\"url\": \"u\", \"body\": \"\", \"etag\": \"a\\r\\nX-Injected: 1\"}"})
    EXPECT_FALSE(parse_kept_manifest(damaged)) << damaged;
}

TEST(UpdateMemory, KeepsTheManifestAndTheScheduleAndReadsThemBack) {
  TempDir dir;
  const UpdateFolders folders{dir / "data", dir / "cache"};
  std::vector<std::string> lines;
  auto log = [&lines](const std::string& line) { lines.push_back(line); };
  auto memory = UpdateMemory::load(folders, log);
  // First use, with neither folder there yet, is normal and logs nothing.
  EXPECT_TRUE(lines.empty());
  ASSERT_TRUE(memory.check_memory().seed);

  HostCheck check;
  check.keep = KeptManifest{"https://h/latest.json", "\"v1\"", std::nullopt, "{\"version\":\"1.0.0\"}"};
  // The host answered 503 and asked for 600 seconds of rest; this has to end up in the schedule
  // file as well as in the log line.
  check.answer = {HostAnswer::Kind::AskedPause, 503, std::chrono::seconds(600)};
  const WallClock now = wall_clock_now();
  memory.remember(check, now, log);
  EXPECT_EQ(lines,
            std::vector<std::string>{"the update host answered 503 with Retry-After: no update check for 600 s"});
  EXPECT_EQ(mode_of(dir / "cache" / kKeptManifestFile), 0600u);
  EXPECT_EQ(mode_of(dir / "cache" / kScheduleFile), 0600u);

  auto again = UpdateMemory::load(folders, log);
  EXPECT_EQ(again.check_memory().manifest, check.keep);
  EXPECT_EQ(again.check_memory().seed, memory.check_memory().seed);
  // The pause is stored as a moment in time and read back by a second object. One second before
  // its end, 599 of 600, the end is returned; at exactly 600 seconds the wait is over, so the end
  // itself is not part of it.
  EXPECT_EQ(again.waiting_until(now + std::chrono::seconds(599)), now + std::chrono::seconds(600));
  EXPECT_FALSE(again.waiting_until(now + std::chrono::seconds(600)));
  // No temporary files are left beside the kept ones.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "cache")) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted before the comparison. The
  // exact list also shows that the seed is not kept in the cache folder.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kScheduleFile, kKeptManifestFile}));
}

TEST(UpdateMemory, DamagedFilesCostOneLineEachAndAreIgnored) {
  TempDir dir;
  fs::create_directories(dir / "cache");
  test::write_file(dir / "cache" / kKeptManifestFile, "not json");
  ASSERT_EQ(::mkfifo((dir / "cache" / kScheduleFile).c_str(), 0600), 0);
  std::vector<std::string> lines;
  // No data folder is given, so there is no seed, and its absence costs no log line: the two lines
  // below belong to the manifest and the schedule, in that order.
  auto memory = UpdateMemory::load({std::nullopt, dir / "cache"}, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(memory.check_memory().manifest);
  EXPECT_FALSE(memory.check_memory().seed);
  // An unreadable schedule counts as no pause at all, so damage to the file cannot keep the
  // updater from checking.
  EXPECT_FALSE(memory.waiting_until(wall_clock_now()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("the kept file " + (dir / "cache" / kKeptManifestFile).string() + " is damaged ("))
      << lines[0];
  EXPECT_EQ(lines[1], "the kept file " + (dir / "cache" / kScheduleFile).string() +
                          " could not be read (not a regular file (a FIFO)): ignored");
}

}  // namespace
}  // namespace mv::updater
