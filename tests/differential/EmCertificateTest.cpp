// The EM's certificate against the plain EM: on boundary tallies and on
// random and adversarial ones of every kind, the band holds the plain EM's
// last coupling share, the r2 range holds its r2, and the two-panel run's
// estimate gives the plain r2's 4-decimal text and distribution bin (the
// long check of this is bench/EmVerdictCheck.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SnpData/ld/CertifiedEm.h"
#include "tests/support/EmCertificateCheck.h"
#include "tests/support/EmTallyCases.h"

namespace {

// Every kernel this CPU runs gives the same doubles, and those of the first
// hold against the plain EM.
void ExpectCertified(const std::vector<orvsnp::CPairTallies>& tallies, emcheck::CertificateCounts& counts) {
  std::vector<double> table(tallies.size()), other(tallies.size());
  orvsnp::EstimateRsqForTable(tallies.data(), tallies.size(), table.data(), orvsnp::KernelLevel::Baseline);
  for (orvsnp::KernelLevel level : orvsnp::KERNEL_LEVELS) {
    if (!orvsnp::CpuRunsLevel(level)) continue;
    orvsnp::EstimateRsqForTable(tallies.data(), tallies.size(), other.data(), level);
    EXPECT_EQ(std::memcmp(table.data(), other.data(), table.size() * sizeof(double)), 0)
        << orvsnp::KernelLevelName(level);
  }
  for (std::size_t i = 0; i < tallies.size(); ++i) emcheck::CheckCertificate(tallies[i], table[i], counts);
  EXPECT_EQ(counts.failures, 0) << counts.firstFailure;
}

TEST(EmCertificate, HoldsOnBoundaryTallies) {
  emcheck::CertificateCounts counts;
  ExpectCertified(emcases::BoundaryTallies(), counts);
}

TEST(EmCertificate, HoldsOnRandomAndAdversarialTallies) {
  std::mt19937_64 random(20261225);
  for (int kind = 0; kind < emcases::KIND_COUNT; ++kind) {
    std::vector<orvsnp::CPairTallies> tallies(40000);
    for (auto& t : tallies) t = emcases::Draw(random, kind);
    emcheck::CertificateCounts counts;
    ExpectCertified(tallies, counts);
    ASSERT_GT(counts.ems, 0) << emcases::KindName(kind);
    std::cout << "  " << emcases::KindName(kind) << ": " << counts.ems << " EMs, "
              << 100.0 * counts.outcomes[0] / counts.ems << "% decided by the certificate\n";
  }
}

// The enclosures of the best-tag search, on every kernel the CPU runs, and
// the cheap ones over the whole path: the plain EM's r2 lies in each range,
// the proven texts are its texts, and the r2 said exact is its r2, bit for
// bit.
TEST(EmCertificate, EnclosuresHoldThePlainEm) {
  std::mt19937_64 random(20261221);
  std::vector<orvsnp::CPairTallies> tallies = emcases::BoundaryTallies();
  for (int kind = 0; kind < emcases::KIND_COUNT; ++kind)
    for (int k = 0; k < 10000; ++k) tallies.push_back(emcases::Draw(random, kind));
  std::vector<orvsnp::RsqEnclosure> enclosures(tallies.size());
  for (std::size_t way = 0; way <= orvsnp::KERNEL_LEVEL_COUNT; ++way) {
    const bool overPath = way == orvsnp::KERNEL_LEVEL_COUNT;
    const orvsnp::KernelLevel level = overPath ? orvsnp::KernelLevel::Baseline : orvsnp::KERNEL_LEVELS[way];
    if (!orvsnp::CpuRunsLevel(level)) continue;
    if (overPath)
      orvsnp::EncloseRsqOverPath(tallies.data(), tallies.size(), enclosures.data());
    else
      orvsnp::EncloseRsq(tallies.data(), tallies.size(), enclosures.data(), level);
    long banded = 0, failures = 0;
    for (std::size_t i = 0; i < tallies.size() && failures < 5; ++i) {
      const orvsnp::RsqEnclosure& e = enclosures[i];
      const double plain = emcheck::RunPlainEm(tallies[i]).rsq;
      banded += !e.exact && e.hi < HUGE_VAL;
      const bool holds = e.lo <= plain && plain <= e.hi && (!e.textKnown || emcheck::TextOf(e.text) == emcheck::TextOf(plain)) &&
                         (!e.exact || std::memcmp(&e.text, &plain, sizeof plain) == 0);
      failures += !holds;
      EXPECT_TRUE(holds) << (overPath ? "over the path" : orvsnp::KernelLevelName(level)) << ": tallies " << tallies[i].h11 << " " << tallies[i].h12
                         << " " << tallies[i].h21 << " " << tallies[i].h22 << " " << tallies[i].nDH << ", plain "
                         << plain << ", range " << e.lo << " to " << e.hi;
    }
    EXPECT_GT(banded, static_cast<long>(tallies.size()) / 2) << "most tally sets should have a range";
  }
}

}  // namespace
