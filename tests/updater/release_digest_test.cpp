#include "updater/release_digest.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace mv::updater {
namespace {

minisign::FileDigest whole_digest(std::span<const unsigned char> data) {
  minisign::FileDigest digest;
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return digest;
}

std::vector<unsigned char> pattern(std::size_t size) {
  std::vector<unsigned char> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
  return data;
}

struct Split {
  const char* name;
  std::size_t size;
  std::size_t chunk;
  bool announced;  // Content-Length known: the buffer grows straight to it
};

class ReleaseDigestSplits : public ::testing::TestWithParam<Split> {};

// The buffer moves while it grows; the digest taken alongside must still be
// the digest of exactly the bytes that ended up in it.
TEST_P(ReleaseDigestSplits, EqualsTheDigestOfTheWholeBuffer) {
  const Split& split = GetParam();
  const auto data = pattern(split.size);
  ReleaseBytes bytes;
  std::optional<minisign::FileDigest> digest;
  {
    ReleaseDigest hasher(bytes);
    std::optional<std::uint64_t> total;
    if (split.announced) total = split.size;
    for (std::size_t at = 0; at < data.size(); at += split.chunk) {
      std::span<const unsigned char> chunk(data.data() + at, std::min(split.chunk, data.size() - at));
      ASSERT_TRUE(hasher.append(bytes, chunk, total));
    }
    digest = hasher.finish();
  }
  ASSERT_EQ(bytes.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.data()));
  EXPECT_EQ(*digest, whole_digest(data));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseDigestSplits,
                         ::testing::Values(Split{"empty", 0, 1, false}, Split{"one_byte_chunks", 70000, 1, false},
                                           Split{"growing_unannounced", 9 << 20, 16384, false},
                                           Split{"growing_announced", 9 << 20, 16384, true},
                                           Split{"odd_chunks", 3 << 20, 12347, false}),
                         [](const auto& info) { return info.param.name; });

TEST(ReleaseDigest, AbandonedDownloadStopsTheWorker) {
  const auto data = pattern(4 << 20);
  ReleaseBytes bytes;
  {
    ReleaseDigest hasher(bytes);
    ASSERT_TRUE(hasher.append(bytes, data, std::nullopt));
  }  // no finish: the destructor must end the worker without a result
  EXPECT_EQ(bytes.size(), data.size());
}

}  // namespace
}  // namespace mv::updater
