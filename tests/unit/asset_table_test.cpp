/*
 * Checks the built-in asset table and the default window icon. An asset is found by its exact key
 * and decompressed from a brotli stream; an unknown key or a damaged stream gives an empty
 * optional. Besides the built-in table, the tests fill tables of their own with cut, invalid and
 * large streams. The icon is checked through its raw pixel bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/asset_table.hpp"
#include "core/default_icon.hpp"
#include "core/deployment.hpp"

namespace {

std::string text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AssetTable, IndexIsTheForwardingPage) {
  const mv::AssetTable table = mv::AssetTable::builtin();
  auto a = table.get_asset("/index.html");
  auto b = table.get_asset("/index.html");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(a->data(), b->data());  // two independent buffers

  std::string origin(mv::deployment::game_origin());
  origin.pop_back();  // without the trailing slash
  const std::string expected =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Mournvale</title>\n"
      "<script>window.location.href = \"" +
      origin + "\";</script>\n</head>\n<body></body>\n</html>\n";
  EXPECT_EQ(text(*a), expected);
  // Five line ends before the script line's text and four from its end onwards. Nine in all means
  // the inserted origin brings none of its own.
  EXPECT_EQ(std::count(a->begin(), a->end(), '\n'), 9);
}

TEST(AssetTable, LookupIsExact) {
  const mv::AssetTable table = mv::AssetTable::builtin();
  // Keys are not normalised: a missing leading slash, other letter case or an extra trailing slash
  // each make a lookup fail.
  for (const char* key : {"index.html", "/index.htm", "/INDEX.HTML", "/", "", "/index.html/"})
    EXPECT_FALSE(table.get_asset(key).has_value()) << key;
  EXPECT_TRUE(table.csp_hashes("/index.html").empty());
  EXPECT_TRUE(table.csp_hashes("/nothing").empty());
}

TEST(AssetTable, CorruptOrTruncatedStreamsGiveNothing) {
  const auto& index = mv::AssetTable::builtin().entries().front();
  ASSERT_EQ(index.key, "/index.html");
  // The stream begins correctly but never reaches its end, so this shows that partly decompressed
  // output is not handed out.
  std::vector<unsigned char> truncated(index.compressed.begin(), index.compressed.end() - 5);
  std::vector<unsigned char> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12, 0x34};
  std::vector<unsigned char> empty;
  const mv::AssetTable::Entry entries[] = {
      {"/truncated", truncated}, {"/garbage", garbage}, {"/empty", empty}, {"/good", index.compressed}};
  const mv::AssetTable table(entries);
  EXPECT_FALSE(table.get_asset("/truncated").has_value());
  EXPECT_FALSE(table.get_asset("/garbage").has_value());
  EXPECT_FALSE(table.get_asset("/empty").has_value());
  // An intact stream still opens from the same table, so the damaged entries do not affect it.
  EXPECT_TRUE(table.get_asset("/good").has_value());
}

TEST(AssetTable, DecompressesStreamsLargerThanOnePiece) {
  // Compress 20,000 bytes with the real brotli tool and read them back
  // through the table: the output spans several 4,096-byte pieces.
  std::string original;
  // The multiplication varies the lines (0, 919, 838, ...), so the text is not one repeated line.
  // 20,000 bytes need five pieces of 4,096.
  for (int i = 0; original.size() < 20000; ++i) original += "line " + std::to_string(i * 7919 % 1000) + "\n";
  char dir[] = "/tmp/mv-asset-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in", out = std::string(dir) + "/in.br";
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(original.data(), 1, original.size(), f);
  std::fclose(f);
  // The brotli program has to be on the PATH; without it the test fails here.
  ASSERT_EQ(std::system(("brotli -q 5 -o " + out + " " + in).c_str()), 0);
  std::vector<unsigned char> compressed;
  f = std::fopen(out.c_str(), "rb");
  // `c` is an int so that the byte 0xff stays distinct from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) compressed.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  std::system(("rm -rf " + std::string(dir)).c_str());

  const mv::AssetTable::Entry entries[] = {{"/big.txt", compressed}};
  auto bytes = mv::AssetTable(entries).get_asset("/big.txt");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(text(*bytes), original);
}

TEST(DefaultIcon, Is32By32StraightRgbaWithTransparentBackground) {
  auto px = mv::DefaultIcon::rgba();
  // 32 x 32 pixels with 4 bytes each make 4,096 bytes.
  ASSERT_EQ(px.size(), 4096u);
  int transparent = 0, opaque = 0;
  // Each step is one pixel, whose alpha is the fourth byte. Partly transparent edge pixels count
  // in neither total.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (px[i + 3] == 0) {
      ++transparent;
    } else if (px[i + 3] == 255) {
      ++opaque;
    }
  }
  // A figure from the chest up: transparent corners, an opaque body.
  EXPECT_GT(transparent, 300);
  EXPECT_GT(opaque, 300);
  EXPECT_EQ(px[3], 0);                         // top-left corner
  // Row 31, column 16: pixel 31 * 32 + 16 = 1008, whose alpha is byte 1008 * 4 + 3 = 4035.
  EXPECT_EQ(px[(31 * 32 + 16) * 4 + 3], 255);  // bottom centre: the chest
}

}  // namespace
