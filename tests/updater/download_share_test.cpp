// The share of a download the window shows, in whole percent, and when it
// is worth telling the window again.
#include <gtest/gtest.h>

#include "updater/update_notice.hpp"

namespace mv::updater {
namespace {

struct Step {
  std::size_t chunk;
  bool told;
  std::optional<int> percent;
};

TEST(DownloadShareTest, ToldOnTheFirstChunkAndWhenTheWholePercentChanges) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> total;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"announced", 1000, {{449, true, 44}, {1, true, 45}, {9, false, 45}, {541, true, 100}}},
      {"not announced", std::nullopt, {{10, true, std::nullopt}, {5000, false, std::nullopt}}},
      // A body longer than announced fails the download; it never shows past 100.
      {"longer than announced", 10, {{10, true, 100}, {5, false, 100}}},
      {"announced as empty", 0, {{3, true, std::nullopt}, {3, false, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadShare share;
    for (const auto& step : c.steps) {
      EXPECT_EQ(share.add(step.chunk, c.total), step.told);
      EXPECT_EQ(share.percent(), step.percent);
    }
  }
}

}  // namespace
}  // namespace mv::updater
