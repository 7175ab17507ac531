// The crash folder in a scratch data directory: names, the limits, what is
// not a record, and the player's standing answer beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "crash/crash_folder.hpp"
#include "crash/record_format.hpp"
#include "crash/report_settings.hpp"
#include "support/temp_dir.hpp"

namespace mv::crash {
namespace {
namespace fs = std::filesystem;
using mv::test::TempDir;
using mv::test::write_file;

std::string record(unsigned count, std::size_t padding = 0) {
  RecordFacts facts{"0.1.5", "rpm", "3.24.38", "2.50.6", {"debian", "12"}};
  std::string text = page_record(facts, PageEnd::Crashed, "https://play.mournvale.com", count, 1);
  // Padding inside the JSON keeps it a record of the client's format: the
  // origin is a string of any length.
  if (padding) text.replace(text.find("https://"), 8, "https://" + std::string(padding, 'p') + ".");
  return text;
}

// A record named for `second`, whose file time is `second` too.
fs::path place(const fs::path& folder, std::int64_t second, const std::string& text) {
  fs::path path = folder / ("page-" + std::to_string(second) + "-100-1.json");
  write_file(path, text);
  timespec times[2] = {{second, 0}, {second, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  return path;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Folder {
  TempDir data;
  fs::path path = crash_folder_path(data.path().string());
  UniqueFd fd;
  Folder() {
    auto opened = open_crash_folder(path.string());
    EXPECT_TRUE(opened.has_value());
    if (opened) fd = std::move(*opened);
  }
};

TEST(RecordName, OnlyTheClientsOwnPatternCounts) {
  struct Case {
    const char* name;
    bool record;
  };
  const Case cases[] = {
      {"client-1767225600-4242.json", true},
      {"page-1767225600-4242-3.json", true},
      {"client-1-2-3.json", false},
      {"page-1-2.json", false},
      {"client--2.json", false},
      {"client-1-2.json.tmp", false},
      {".client-1-2.json.tmp", false},
      {"client-1-../2.json", false},
      {"notes.txt", false},
      {"client-1x-2.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_record_name(c.name), c.record) << c.name;
}

TEST(CrashFolder, IsMadePrivateAndALinkInItsPlaceIsRefused) {
  Folder folder;
  EXPECT_EQ(fs::status(folder.path).permissions() & fs::perms::all, fs::perms::owner_all);

  TempDir data;
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), crash_folder_path(data.path().string()));
  auto opened = open_crash_folder(crash_folder_path(data.path().string()));
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "a link, not a folder");
}

TEST(CrashFolder, TwelveRecordsLeaveNineAndRoomForTheNext) {
  Folder folder;
  for (int i = 1; i <= 12; ++i) place(folder.path, 1000 + i, record(i));
  auto removed = prune_crash_folder(folder.fd.get());
  EXPECT_EQ(removed.size(), 3u);
  for (const auto& r : removed) EXPECT_EQ(r.reason, "");
  auto left = names_in(folder.path);
  ASSERT_EQ(left.size(), kMaxRecords - 1);
  // The oldest went.
  EXPECT_EQ(left.front(), "page-1004-100-1.json");
  EXPECT_EQ(left.back(), "page-1012-100-1.json");
}

TEST(CrashFolder, BytesCountLikeRecords) {
  Folder folder;
  // Four records of 60 KiB: the newest three would hold 180 KiB, which leaves
  // a whole record's room below 256 KiB; with the fourth there is none.
  for (int i = 1; i <= 4; ++i) place(folder.path, 2000 + i, record(i, 60 * 1024));
  prune_crash_folder(folder.fd.get());
  EXPECT_EQ(names_in(folder.path),
            (std::vector<std::string>{"page-2002-100-1.json", "page-2003-100-1.json", "page-2004-100-1.json"}));
}

TEST(CrashFolder, WhatIsNoRecordGoesAndIsNeverRead) {
  Folder folder;
  TempDir elsewhere;
  // A private file of the player's, shaped like a record, reached by a link.
  write_file(elsewhere / "secret.json", record(1));
  fs::create_symlink(elsewhere / "secret.json", folder.path / "page-3001-100-1.json");
  ASSERT_EQ(::mkfifo((folder.path / "client-3002-100.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder.path / "client-3003-100.json");
  write_file(folder.path / "client-3004-100.json", std::string(kRecordLimit + 1, ' '));
  write_file(folder.path / "page-3005-100-1.json", "ssh-rsa AAAA not a record");
  place(folder.path, 3006, record(6));
  write_file(folder.path / "notes.txt", "the player's own file");

  std::vector<Removed> refused;
  auto records = read_crash_records(folder.path.string(), folder.fd.get(), &refused);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "page-3006-100-1.json");
  EXPECT_EQ(records[0].kind, "page");
  EXPECT_EQ(records[0].text, record(6));
  EXPECT_EQ(refused.size(), 5u);
  for (const auto& r : refused) EXPECT_NE(r.reason, "") << r.name;
  EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"notes.txt", "page-3006-100-1.json"}));
  EXPECT_TRUE(fs::exists(elsewhere / "secret.json"));
}

TEST(CrashFolder, WritesARecordWholeAndPrivate) {
  Folder folder;
  // Something already stands where the temporary file goes.
  ASSERT_EQ(::mkfifo((folder.path / ".page-4000-1-1.json.tmp").c_str(), 0600), 0);
  ASSERT_TRUE(write_crash_record(folder.fd.get(), "page-4000-1-1.json", record(1)).has_value());
  const fs::path written = folder.path / "page-4000-1-1.json";
  EXPECT_EQ(mv::test::read_file(written), record(1));
  struct stat st;
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"page-4000-1-1.json"}));
}

TEST(AlwaysSend, IsKeptTakenBackAndOnlyASmallRegularFileCounts) {
  TempDir data;
  const std::string dir = data.path().string();
  EXPECT_FALSE(always_send(dir));
  ASSERT_TRUE(set_always_send(dir, true).has_value());
  EXPECT_TRUE(always_send(dir));
  ASSERT_TRUE(set_always_send(dir, false).has_value());
  EXPECT_FALSE(always_send(dir));
  ASSERT_TRUE(set_always_send(dir, false).has_value()) << "taking back twice is no failure";

  // A FIFO in its place reads as no answer, without waiting for a writer.
  ASSERT_EQ(::mkfifo((data / std::string(kAlwaysSendFile)).c_str(), 0600), 0);
  EXPECT_FALSE(always_send(dir));
  fs::remove(data / std::string(kAlwaysSendFile));
  write_file(data / std::string(kAlwaysSendFile), "yes please\n");
  EXPECT_FALSE(always_send(dir));
}

}  // namespace
}  // namespace mv::crash
