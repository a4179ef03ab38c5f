// Times the two-panel run's r2 decision on the tallies of real pairs, per
// kernel level: the certificate with the exact EM for what it leaves open
// (EstimateRsqForTable), the certificate alone (EncloseRsq), the cheap range
// over the path (EncloseRsqOverPath) and the exact EM of every tally set
// (EstimateRsqBatch); with how many EMs the certificate decides.
//
// Usage: CertificateTimes REF.ped REF.info ARRAY.ped ARRAY.info WINDOW [DUMP]
//        CertificateTimes DUMP
// The first form tallies every pair of the two-panel run within the window
// (writing them to DUMP when given), the second reads a DUMP.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "SnpData/ld/CertifiedEm.h"
#include "SnpData/ld/EmSteps.h"
#include "SnpData/ld/LdKernels.h"
#include "SnpData/cpu/KernelChoice.h"
#include "SnpData/SnpData.h"
#include "bench/PanelTallies.h"

namespace {

// Best of three runs over all tallies, in chunks of the two-panel run's size.
double NsPerTally(const std::vector<orvsnp::CPairTallies>& tallies, const std::function<void(std::size_t, std::size_t)>& run) {
  const std::size_t CHUNK = 3000;
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < tallies.size(); at += CHUNK) run(at, std::min(CHUNK, tallies.size() - at));
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count() / tallies.size());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s REF.ped REF.info ARRAY.ped ARRAY.info WINDOW [DUMP] | DUMP\n", argv[0]);
    return 2;
  }
  std::vector<orvsnp::CPairTallies> tallies;
  if (argc == 2) {
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) return 1;
    orvsnp::CPairTallies t;
    while (std::fread(&t, sizeof t, 1, in) == 1) tallies.push_back(t);
    std::fclose(in);
  } else {
    try {
      tallies = benchdata::PanelTallies(argv + 1, std::atof(argv[5]));
    } catch (const orvsnp::CFailure& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      return 1;
    }
    if (argc == 7) {
      FILE* out = std::fopen(argv[6], "wb");
      if (!out) return 1;
      std::fwrite(tallies.data(), sizeof tallies[0], tallies.size(), out);
      std::fclose(out);
    }
  }
  std::vector<double> rsq(tallies.size());
  std::vector<orvsnp::RsqEnclosure> enclosure(tallies.size());
  std::printf("%zu tallies\n", tallies.size());
  const orvsnp::KernelLevel levels[] = {orvsnp::KernelLevel::Baseline, orvsnp::KernelLevel::Avx2,
                                        orvsnp::KernelLevel::Avx512};
  for (orvsnp::KernelLevel level : levels) {
    if (!orvsnp::CpuRunsLevel(level)) continue;
    std::size_t decided = 0;
    const double table = NsPerTally(tallies, [&](std::size_t at, std::size_t n) {
      decided += orvsnp::EstimateRsqForTable(&tallies[at], n, &rsq[at], level);
    });
    const double enclose = NsPerTally(tallies, [&](std::size_t at, std::size_t n) {
      orvsnp::EncloseRsq(&tallies[at], n, &enclosure[at], level);
    });
    const double path = NsPerTally(tallies, [&](std::size_t at, std::size_t n) {
      orvsnp::EncloseRsqOverPath(&tallies[at], n, &enclosure[at]);
    });
    const double exact = NsPerTally(tallies, [&](std::size_t at, std::size_t n) {
      orvsnp::EstimateRsqBatch(&tallies[at], n, &rsq[at], level);
    });
    std::size_t ems = 0;
    for (const orvsnp::CPairTallies& t : tallies) ems += !orvsnp::em::IsDegenerate(t) && t.nDH > 0;
    std::printf("%-8s ns per tally: table %.1f, certificate %.1f, path range %.1f, exact EM %.1f; "
                "%zu EMs, %.3f%% decided\n",
                orvsnp::KernelLevelName(level), table, enclose, path, exact, ems, 100.0 * decided / 3 / ems);
  }
  return 0;
}
