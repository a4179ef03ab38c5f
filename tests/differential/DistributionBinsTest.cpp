// The bin search from the scaled value against the plain scan from the last
// bin: the same bin for every value, near every edge and beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tagreach/TagReach.h"

namespace {

orvsnp::vPairDouble Edges(int binCount) {
  orvsnp::vPairDouble table;
  const double width = 1.0 / binCount;
  for (int i = 0; i < binCount; ++i) table.emplace_back(i * width, 0.0);
  return table;
}

TEST(DistributionBins, ScaledSearchFindsThePlainBin) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(-0.1, 1.1);
  const double inf = std::numeric_limits<double>::infinity();
  for (int binCount : {1, 2, 3, 7, 10, 100, 1000}) {
    const orvsnp::vPairDouble table = Edges(binCount);
    std::vector<double> values = {0, -0.0, -1, 1, 2, inf, -inf, std::nan(""), 1e-300, 5e-324};
    for (const auto& entry : table) {
      double below = entry.first, above = entry.first;
      for (int step = 0; step < 3; ++step) {
        below = std::nextafter(below, -inf);
        above = std::nextafter(above, inf);
        values.push_back(below);
        values.push_back(above);
      }
      values.push_back(entry.first);
      values.push_back(std::nextafter(entry.first + 1.0 / binCount, 0));
    }
    for (int i = 0; i < 200000; ++i) values.push_back(unit(random));
    for (double value : values)
      ASSERT_EQ(HighestBinBelow(table, value), HighestBinBelowPlain(table, value))
          << binCount << " bins, value " << value;
  }
}

// The two binnings differ at 0, above 1 and at an edge, each as its report
// has always counted; the table (edges i * 0.01) is the two-panel run's.
TEST(DistributionBins, TheTwoBinningsKeepTheirOwnEdgeRules) {
  orvsnp::vPairDouble table;
  for (int i = 0; i < 100; ++i) table.emplace_back(i * 0.01, 0.0);
  const double aboveOne = std::nextafter(1.0, 2.0);
  const struct { double rsq; int highestBinBelow; int binOf; } cases[] = {
      {0.0, -1, 0},  {1e-300, 0, 0}, {0.005, 0, 0},       {0.01, 0, 0},  {0.07, 6, 7},
      {0.5, 49, 49}, {0.995, 99, 99}, {1.0, 99, 99}, {aboveOne, 99, 99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HighestBinBelow(table, c.rsq), c.highestBinBelow) << "r2 " << c.rsq;
    EXPECT_EQ(orvsnp::BinOf(c.rsq, 0.01, 100), c.binOf) << "r2 " << c.rsq;
  }
  EXPECT_THROW(orvsnp::BinOf(1.02, 0.01, 100), orvsnp::CFailure);
}

}  // namespace
