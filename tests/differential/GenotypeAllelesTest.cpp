// The allele derivation from code counts against CountAlleles, at every
// kernel level this CPU runs: the same labels, frequency bits and failure
// (with the labels as the failing count leaves them) on random and
// adversarial genotypes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "SnpData/cpu/KernelChoice.h"
#include "SnpData/records/AlleleCount.h"
#include "SnpData/records/GenotypeAlleles.h"
#include "SnpData/SnpData.h"

namespace {

using orvsnp::CGenotype;
using orvsnp::KernelLevel;

struct Derived {
  char allele1, allele2;
  std::uint64_t mafBits;
  std::string failure;
};

template <typename Count>
Derived DeriveWith(const std::vector<CGenotype>& geno, char allele1, char allele2, Count count) {
  Derived d{allele1, allele2, 0, ""};
  try {
    const double maf = count(geno, d.allele1, d.allele2);
    std::memcpy(&d.mafBits, &maf, sizeof maf);
  } catch (const orvsnp::CFailure& failure) {
    d.failure = failure.what();
  }
  return d;
}

// Genotypes over a few codes (0 among them, the phased byte's values 0 and 1
// among the codes now and then, codes above 127), with runs of no-calls at
// the start and third codes placed anywhere, also as the hap2 of the
// genotype whose hap1 brings the second code.
std::vector<CGenotype> RandomGenotypes(std::mt19937& random) {
  std::uniform_int_distribution<int> percent(0, 99);
  const std::size_t sizes[] = {0, 1, 2, 31, 32, 33, 63, 64, 65, 100, 191, 192, 193, 2000};
  const std::size_t size = sizes[random() % (sizeof sizes / sizeof sizes[0])];
  const char alphabets[][2] = {{1, 2}, {3, 4}, {'1', '2'}, {1, 1}, {static_cast<char>(200), 9},
                               {static_cast<char>(255), 1}};
  const char* codes = alphabets[random() % 6];
  const int missingPercent = percent(random) < 20 ? 90 : percent(random) / 4;
  const int minorPercent = percent(random) < 30 ? 1 : percent(random);
  const std::size_t leadingMissing = percent(random) < 30 ? random() % (size + 1) : 0;
  std::vector<CGenotype> geno(size);
  auto code = [&] {
    if (percent(random) < missingPercent) return orvsnp::NUCLEOTIDE_N;
    return percent(random) < minorPercent ? codes[1] : codes[0];
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (i >= leadingMissing) {
      geno[i].hap1 = code();
      geno[i].hap2 = code();
    }
    geno[i].phased = percent(random) < 40;
  }
  if (size > 0 && percent(random) < 35) {
    const char third = static_cast<char>(percent(random) < 50 ? 7 : 128);
    CGenotype& g = geno[random() % size];
    (percent(random) < 50 ? g.hap1 : g.hap2) = third;
    // The hap2 of the genotype that brings the second code.
    if (percent(random) < 30) {
      for (CGenotype& h : geno)
        if (h.hap1 != orvsnp::NUCLEOTIDE_N && h.hap1 != codes[0]) {
          h.hap2 = third;
          break;
        }
    }
  }
  return geno;
}

TEST(GenotypeAlleles, CountsGiveTheLabelsFrequencyAndFailureOfTheCallWalk) {
  std::mt19937 random(2525);
  int failures = 0;
  std::set<std::string> failureTexts;
  for (int trial = 0; trial < 20000; ++trial) {
    const std::vector<CGenotype> geno = RandomGenotypes(random);
    const char start1 = static_cast<char>(random() % 6);
    const char start2 = static_cast<char>(random() % 6);
    const Derived expected =
        DeriveWith(geno, start1, start2, [](const std::vector<CGenotype>& g, char& a1, char& a2) {
          return orvsnp::CountAlleles(g, orvsnp::NUCLEOTIDE_N, a1, a2);
        });
    failures += !expected.failure.empty();
    if (!expected.failure.empty()) failureTexts.insert(expected.failure);
    for (KernelLevel level : orvsnp::KERNEL_LEVELS) {
      if (!orvsnp::CpuRunsLevel(level)) continue;
      const Derived got =
          DeriveWith(geno, start1, start2, [level](const std::vector<CGenotype>& g, char& a1, char& a2) {
            return orvsnp::CountGenotypeAlleles(g, a1, a2, level);
          });
      ASSERT_EQ(got.allele1, expected.allele1) << "trial " << trial << " level " << KernelLevelName(level);
      ASSERT_EQ(got.allele2, expected.allele2) << "trial " << trial << " level " << KernelLevelName(level);
      ASSERT_EQ(got.mafBits, expected.mafBits) << "trial " << trial << " level " << KernelLevelName(level);
      ASSERT_EQ(got.failure, expected.failure) << "trial " << trial << " level " << KernelLevelName(level);
    }
  }
  // Both failures and plenty of counts were met.
  EXPECT_EQ(failureTexts.size(), 2u);
  EXPECT_GT(failures, 1000);
  EXPECT_LT(failures, 15000);
}

}  // namespace
