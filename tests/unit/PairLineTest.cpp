// The pair table's line writer against the stream formatting that defines
// the table: every r2 text's edges, both sides of each midpoint, every
// k / 10000, values outside [0, 1], and lines of SNPs at positions of every
// magnitude with names of every length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SnpData/output/PairLine.h"
#include "SnpData/SnpData.h"

namespace {

std::string StreamFixed(double value, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

std::string WrittenRsq(double r2) {
  char room[orvsnp::RSQ_TEXT_ROOM];
  return std::string(room, orvsnp::WriteRsq(room, r2));
}

// The line as the stream writes it.
std::string StreamLine(const orvsnp::CSnpData& snp1, const orvsnp::CSnpData& snp2, double r2) {
  return snp1.snpID + "\t" + StreamFixed(snp1.pos, 0) + "\t" + snp2.snpID + "\t" +
         StreamFixed(snp2.pos, 0) + "\t" + StreamFixed(r2, 4) + "\n";
}

// Counts the r2 whose text differs from the stream's, naming the first few.
int RsqDifferences(const std::vector<double>& values) {
  int differences = 0;
  for (const double r2 : values) {
    const std::string expected = StreamFixed(r2, 4);
    const std::string actual = WrittenRsq(r2);
    if (expected != actual && ++differences <= 5)
      ADD_FAILURE() << std::setprecision(17) << r2 << ": stream \"" << expected << "\", writer \""
                    << actual << "\"";
  }
  return differences;
}

void AddNeighbours(std::vector<double>& values, double centre, int steps) {
  double below = centre;
  double above = centre;
  values.push_back(centre);
  for (int step = 0; step < steps; ++step) {
    below = std::nextafter(below, -1.0);
    above = std::nextafter(above, 2.0);
    values.push_back(below);
    values.push_back(above);
  }
}

TEST(PairLinesTest, EveryRsqTextEdgeAndMidpointIsWrittenAsTheStreamWritesIt) {
  std::vector<double> values;
  for (int k = 0; k <= 10000; ++k) {
    // The midpoint below text k (the edge between k - 1 and k: the exact
    // ties among them, odd multiples of 1/32, included) and text k itself.
    AddNeighbours(values, (k - 0.5) / 10000, 6);
    AddNeighbours(values, k / 10000.0, 3);
    AddNeighbours(values, static_cast<double>(k) / 10000 + 0.00005, 6);
  }
  for (int odd = 1; odd < 32; odd += 2) AddNeighbours(values, odd / 32.0, 3);
  EXPECT_EQ(RsqDifferences(values), 0) << values.size() << " values";
}

TEST(PairLinesTest, RandomAndOutOfRangeRsqAreWrittenAsTheStreamWritesThem) {
  volatile double zero = 0.0;
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                std::nextafter(1.0, 2.0),
                                std::nextafter(0.0, 1.0),
                                -std::nextafter(0.0, 1.0),
                                -0.00004,
                                -0.5,
                                1.00004,
                                1.5,
                                1e300,
                                -1e300,
                                zero / zero,
                                -(zero / zero),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::min()};
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 1000000; ++i) values.push_back(unit(random));
  // Random bit patterns of [0, 1]: exponents from the subnormals up.
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random() % 0x3ff0000000000001ULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
  }
  EXPECT_EQ(RsqDifferences(values), 0);
}

// SNPs with names of 0 to 40 characters at positions of every magnitude:
// powers of ten and their neighbours, halves (ties go to the even whole
// number), negative positions and -0, fractions and huge values.
std::vector<orvsnp::CSnpData> SnpsOfEveryMagnitude() {
  std::vector<double> positions = {0.0, -0.0, 0.4, 0.5, 1.5, 2.5, -0.4, -2.5, 1e300, -1e300,
                                   9007199254740993.0, 123456789.49999999};
  for (double power = 1; power <= 1e22; power *= 10)
    for (const double p : {power - 1, power, power + 1, power - 0.5, power + 0.5, -power})
      positions.push_back(p);
  std::vector<orvsnp::CSnpData> snps;
  for (std::size_t k = 0; k < positions.size(); ++k)
    snps.emplace_back(std::string(k % 41, static_cast<char>('a' + k % 26)), "chr1", positions[k]);
  return snps;
}

TEST(PairLinesTest, LinesOfEveryPositionMagnitudeAreTheStreamLines) {
  const std::vector<orvsnp::CSnpData> snps = SnpsOfEveryMagnitude();
  const orvsnp::CSnpLinePrefixes prefixes(snps);
  ASSERT_EQ(prefixes.Size(), snps.size());
  struct Pair {
    std::uint32_t index1, index2;
    double r2;
  };
  std::mt19937_64 random(7);
  const double rsqs[] = {0.0, 1.0, 0.03125, 0.99995, 0.25, -0.0, 1.5, 1e300};
  std::vector<Pair> pairs;
  std::string expected;
  for (std::size_t i = 0; i < snps.size(); ++i)
    for (std::size_t j = 0; j < snps.size(); ++j) {
      const double r2 = (i + j) % 3 == 0 ? rsqs[(i * 7 + j) % 8]
                                         : std::uniform_real_distribution<double>(0, 1)(random);
      pairs.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), r2});
      expected += StreamLine(snps[i], snps[j], r2);
    }
  std::string lines = "kept";
  orvsnp::AppendPairLines(lines, prefixes, prefixes, pairs);
  EXPECT_EQ(lines, "kept" + expected);

  // One line at a time, from prefixes of every length held in texts of
  // their own size (so that a read past one would show).
  std::string oneByOne = "kept";
  for (const Pair& pair : pairs) {
    const std::string prefix1(prefixes.Of(pair.index1)), prefix2(prefixes.Of(pair.index2));
    orvsnp::AppendPairLine(oneByOne, prefix1, prefix2, pair.r2);
  }
  EXPECT_EQ(oneByOne, "kept" + expected);
}

// Lines whose r2 take the long way, one after another, make room as they go.
TEST(PairLinesTest, ManyLongRsqTextsInARowMakeRoom) {
  const std::vector<orvsnp::CSnpData> snps = {orvsnp::CSnpData("rs1", "1", 10),
                                              orvsnp::CSnpData("", "1", 0)};
  const orvsnp::CSnpLinePrefixes prefixes(snps);
  struct Pair {
    std::uint32_t index1, index2;
    double r2;
  };
  std::vector<Pair> pairs;
  std::string expected;
  for (int k = 0; k < 2000; ++k) {
    const double r2 = k % 5 == 4 ? 0.5 : -1e300 * (k + 1);
    pairs.push_back({static_cast<std::uint32_t>(k % 2), static_cast<std::uint32_t>(1 - k % 2), r2});
    expected += StreamLine(snps[k % 2], snps[1 - k % 2], r2);
  }
  std::string lines;
  orvsnp::AppendPairLines(lines, prefixes, prefixes, pairs);
  EXPECT_EQ(lines, expected);
}

}  // namespace
