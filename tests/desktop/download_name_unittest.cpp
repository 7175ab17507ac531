/*
 * Checks how a download gets its place on disk: safe_file_name() reduces a suggested name to a
 * harmless last component, numbered_name() varies it when a number is needed, and
 * download_folder() picks the directory.
 */
#include <gtest/gtest.h>

#include "webview/logic/download_name.hpp"

namespace mv::webview {
namespace {

TEST(DownloadName, SuggestedNamesAreMadeSafe) {
  // Both slashes and backslashes separate folders, and only the last part is kept. Leading dots
  // go, so no hidden file is made; a name with nothing left becomes "download".
  const std::pair<const char*, const char*> cases[] = {
      {"save.json", "save.json"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\save.dat", "save.dat"},
      {"...hidden", "hidden"},
      {"line\nbreak\t.txt", "linebreak.txt"},
      {"trailing dots. . .", "trailing dots"},
      {"", "download"},
      {"..", "download"},
      {"/", "download"},
      {"Spielstand – Mournvale.json", "Spielstand – Mournvale.json"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(safe_file_name(suggested), expected) << suggested;
  // Long names stop at 200 bytes without cutting a character in two.
  std::string long_name;
  // "é" takes two bytes: 300 bytes are cut to 200, which is 100 whole characters. In the last
  // check byte 200 would be half of an "é", so the name stops at 199.
  for (int i = 0; i < 150; ++i) long_name += "é";
  std::string safe = safe_file_name(long_name);
  EXPECT_EQ(safe.size(), 200u);
  EXPECT_EQ(safe_file_name(std::string(150, 'a') + "é" + std::string(100, 'b')).size(), 200u);
  EXPECT_EQ(safe_file_name(std::string(199, 'a') + "é").size(), 199u);
}

TEST(DownloadName, NumbersGoBeforeTheLastExtension) {
  // Number 0 stands for the name itself, unchanged.
  EXPECT_EQ(numbered_name("save.json", 0), "save.json");
  EXPECT_EQ(numbered_name("save.json", 1), "save (1).json");
  EXPECT_EQ(numbered_name("save.tar.gz", 2), "save.tar (2).gz");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
  // A leading dot starts no extension; otherwise this would become " (1).profile".
  EXPECT_EQ(numbered_name(".profile", 1), ".profile (1)");
}

TEST(DownloadName, TheDownloadFolderIsNeverTheHomeFolderItself) {
  struct Case {
    std::optional<std::string_view> desktop;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/home/p/Téléchargements", "/home/p", "/home/p/Téléchargements"},
      {"/home/p/Downloads/", "/home/p", "/home/p/Downloads"},
      {"/home/p", "/home/p", "/home/p/Downloads"},
      {"/home/p/", "/home/p", "/home/p/Downloads"},
      {"/home/p", "/home/p/", "/home/p/Downloads"},
      {std::nullopt, "/home/p", "/home/p/Downloads"},
      {"", "/home/p", "/home/p/Downloads"},
      {std::nullopt, "/", "/Downloads"},
  };
  // A trailing slash on either path must not hide that the two are the same folder.
  for (const auto& c : cases) EXPECT_EQ(download_folder(c.desktop, c.home), c.expected);
}

}  // namespace
}  // namespace mv::webview
