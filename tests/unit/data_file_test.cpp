#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/data_file.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// What the reader gives: contents, nothing (no file), or a refusal whose
// text holds `refusal`.
struct Expected {
  std::optional<std::string> contents;
  std::string refusal;
  bool not_regular = false;  // open_data_file's verdict on the refusal
};

Expected contents(std::string text) { return {std::move(text), "", false}; }
Expected nothing() { return {}; }
Expected refused(std::string text, bool not_regular) { return {std::nullopt, std::move(text), not_regular}; }

struct Case {
  const char* name;
  std::function<void(const fs::path&)> make;  // puts something at the path
  std::size_t limit;
  Expected expected;
};

void regular(const fs::path& path, std::string_view text) { mv::test::write_file(path, text); }

void fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

// A FIFO nobody writes to: a blocking open or read never returns, and the
// test ends by its CTest timeout instead of a verdict.
TEST(DataFile, ReadsOnlySmallRegularFilesAndNeverBlocks) {
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, 64, nothing()},
      {"regular", [](const fs::path& p) { regular(p, "[window]\nwidth=1000\n"); }, 64,
       contents("[window]\nwidth=1000\n")},
      {"empty", [](const fs::path& p) { regular(p, ""); }, 64, contents("")},
      {"at the limit", [](const fs::path& p) { regular(p, "12345678"); }, 8, contents("12345678")},
      {"one byte over the limit", [](const fs::path& p) { regular(p, "123456789"); }, 8,
       refused("larger than 8 bytes", false)},
      // Its size on record is 0: only the bounded read finds it too large.
      {"a link to a file that reports no size", [](const fs::path& p) { fs::create_symlink("/proc/self/status", p); },
       16, refused("larger than 16 bytes", false)},
      {"FIFO", fifo, 64, refused("not a regular file (a FIFO)", true)},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, 64,
       refused("not a regular file (a character device)", true)},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, 64,
       refused("not a regular file (a directory)", true)},
      {"link to a regular file",
       [](const fs::path& p) {
         regular(p.string() + ".target", "answers\n");
         fs::create_symlink(p.string() + ".target", p);
       },
       64, contents("answers\n")},
      {"link to nothing", [](const fs::path& p) { fs::create_symlink(p.string() + ".gone", p); }, 64, nothing()},
      {"link to a link to a FIFO",
       [](const fs::path& p) {
         fifo(p.string() + ".fifo");
         fs::create_symlink(p.string() + ".fifo", p.string() + ".link");
         fs::create_symlink(p.string() + ".link", p);
       },
       64, refused("not a regular file (a FIFO)", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mv::test::TempDir dir;
    const fs::path path = dir / "window-state";
    c.make(path);

    auto read = mv::read_data_file(path.string(), c.limit);
    if (!c.expected.refusal.empty()) {
      ASSERT_FALSE(read.has_value()) << (read->has_value() ? **read : "(nothing)");
      EXPECT_EQ(read.error(), c.expected.refusal);
    } else {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, c.expected.contents);
    }

    // The opener's verdict, which tells the instance lock what it may
    // replace: a refusal for what is not a regular file, an open file for
    // any regular one whatever its size, nothing for nothing.
    auto opened = mv::open_data_file(path.string());
    if (c.expected.not_regular) {
      ASSERT_FALSE(opened.has_value());
      EXPECT_TRUE(opened.error().not_regular);
      EXPECT_EQ(opened.error().reason, c.expected.refusal);
    } else {
      ASSERT_TRUE(opened.has_value()) << opened.error().reason;
      EXPECT_EQ(opened->has_value(), c.expected.contents.has_value() || !c.expected.refusal.empty());
      if (opened->has_value()) {
        EXPECT_TRUE((*opened)->valid());
      }
    }
  }
}

}  // namespace
