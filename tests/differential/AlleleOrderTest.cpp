// Alleles of every record set by the workers: the same records, failure and
// partly set panel as a loop over the records in order.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "SnpData/records/AlleleCount.h"
#include "SnpData/SnpData.h"

namespace {

// Records of random calls over codes 1 and 2 (0 a no-call), a few with a
// third code that fails their count, so that failures fall in every chunk.
std::vector<orvsnp::CSnpData> RandomSnps(std::mt19937& random, std::size_t count, int failingPerMille) {
  std::uniform_int_distribution<int> code(0, 2);
  std::uniform_int_distribution<int> perMille(0, 999);
  std::vector<orvsnp::CSnpData> snps;
  for (std::size_t i = 0; i < count; ++i) {
    orvsnp::CSnpData snp("rs" + std::to_string(i), "1", static_cast<double>(i));
    snp.allele1 = 'x';
    snp.allele2 = 'y';
    snp.maf = -1;
    for (int s = 0; s < 20; ++s) snp.geno.emplace_back(static_cast<char>(code(random)), static_cast<char>(code(random)));
    if (perMille(random) < failingPerMille) snp.geno[code(random) + 10].hap2 = 3;
    snps.push_back(snp);
  }
  return snps;
}

std::string Outcome(std::vector<orvsnp::CSnpData>& snps, bool inOrderHelper, std::size_t first) {
  std::string text;
  try {
    if (inOrderHelper) {
      orvsnp::SetAllelesInOrder(snps, first);
    } else {
      for (std::size_t i = first; i < snps.size(); ++i) snps[i].SetAlleles();
    }
    text = "set\n";
  } catch (const orvsnp::CFailure& failure) {
    text = std::string("failure: ") + failure.what();
  }
  for (const orvsnp::CSnpData& snp : snps)
    text += snp.snpID + " " + std::to_string(snp.allele1) + " " + std::to_string(snp.allele2) + " " +
            std::to_string(snp.maf) + "\n";
  return text;
}

TEST(AlleleOrder, WorkersLeaveThePanelAsALoopInOrderDoes) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const std::size_t count = static_cast<std::size_t>(1 + round * 97);
    const int failing = round % 3 == 0 ? 0 : (round % 3 == 1 ? 1 : 20);
    std::vector<orvsnp::CSnpData> serial = RandomSnps(random, count, failing);
    std::vector<orvsnp::CSnpData> parallel = serial;
    const std::size_t first = round % 4 == 0 ? count / 3 : 0;
    ASSERT_EQ(Outcome(parallel, true, first), Outcome(serial, false, first)) << "round " << round;
  }
}

}  // namespace
