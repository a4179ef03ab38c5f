// The long check of the fast EM and of its certificate.
//  - EstimateRsqBatch (with the kernel this machine picks;
//    TAGREACH_KERNELS=baseline for the other) and EstimateRsq against
//    EstimateRsqPlain, bit for bit. Bit-equal r2 means the same stopping
//    pass, so the same verdict on every pass.
//  - The certificate (EmCertificate.h) on every EM: its band holds the plain
//    EM's last coupling share, its range the plain r2, and the two-panel
//    run's estimate (EstimateRsqForTable) has the plain r2's 4-decimal text
//    and distribution bin.
// On COUNT random and adversarial tallies (default 10 million) of every kind
// of tests/support/EmTallyCases.h, and, given panels, on the tallies of every pair of
// their two-panel run within the window (no frequency filter). Split over
// the CPUs. Prints the counts per kind, the EMs at the 1000-pass limit, the
// certificate's outcomes and the mismatches; exits 1 on any mismatch.
//
// Usage: EmVerdictCheck [COUNT [REF.ped REF.info ARRAY.ped ARRAY.info WINDOW]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "SnpData/ld/CertifiedEm.h"
#include "SnpData/ld/EmSteps.h"
#include "SnpData/cpu/KernelChoice.h"
#include "tagreach/TagReach.h"
#include "SnpData/SnpData.h"
#include "bench/PanelTallies.h"
#include "tests/support/EmCertificateCheck.h"
#include "tests/support/EmTallyCases.h"

namespace {

using namespace orvsnp::em;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const int REAL = emcases::KIND_COUNT;  // the panels' tallies
const int SOURCES = emcases::KIND_COUNT + 1;

const char* SourceName(int source) { return source == REAL ? "panel pairs" : emcases::KindName(source); }

struct Counts {
  long tallies[SOURCES] = {};
  long limit[SOURCES] = {};
  emcheck::CertificateCounts certificate[SOURCES];
  long mismatches = 0;
};

const std::size_t BATCH = 4096;

// Checks one batch of tallies of one source each.
void CheckBatch(const std::vector<orvsnp::CPairTallies>& batch, const std::vector<int>& sources, std::size_t n,
                Counts& counts) {
  std::vector<double> exact(n), table(n);
  orvsnp::EstimateRsqBatch(batch.data(), n, exact.data());
  orvsnp::EstimateRsqForTable(batch.data(), n, table.data());
  for (std::size_t i = 0; i < n; ++i) {
    const orvsnp::CPairTallies& t = batch[i];
    const int source = sources[i];
    const double plain = orvsnp::EstimateRsqPlain(t, false);
    const double single = orvsnp::EstimateRsq(t, false);
    ++counts.tallies[source];
    const long failuresBefore = counts.certificate[source].failures;
    const long passesBefore = counts.certificate[source].passes;
    emcheck::CheckCertificate(t, table[i], counts.certificate[source]);
    if (counts.certificate[source].passes - passesBefore >= MAX_EM_PASSES) ++counts.limit[source];
    if (counts.certificate[source].failures != failuresBefore && counts.certificate[source].failures <= 10)
      std::printf("CERTIFICATE MISMATCH (%s) %s\n", SourceName(source),
                  counts.certificate[source].firstFailure.c_str());
    if (!SameBits(plain, exact[i]) || !SameBits(plain, single)) {
      if (++counts.mismatches <= 10)
        std::printf("MISMATCH tallies %d %d %d %d %d: plain %.17g, batch %.17g, single %.17g\n", t.h11, t.h12,
                    t.h21, t.h22, t.nDH, plain, exact[i], single);
    }
  }
}

void CheckRandom(unsigned worker, long count, Counts& counts) {
  std::mt19937_64 random(1000003ULL * worker + 17);
  std::vector<orvsnp::CPairTallies> batch(BATCH);
  std::vector<int> kinds(BATCH);
  for (long done = 0; done < count;) {
    const std::size_t n = static_cast<std::size_t>(std::min<long>(BATCH, count - done));
    for (std::size_t i = 0; i < n; ++i) {
      kinds[i] = static_cast<int>((done + static_cast<long>(i)) % emcases::KIND_COUNT);
      batch[i] = emcases::Draw(random, kinds[i]);
    }
    CheckBatch(batch, kinds, n, counts);
    done += static_cast<long>(n);
  }
}

void CheckTallies(const std::vector<orvsnp::CPairTallies>& all, std::size_t first, std::size_t last,
                  Counts& counts) {
  std::vector<orvsnp::CPairTallies> batch(BATCH);
  const std::vector<int> sources(BATCH, REAL);
  for (std::size_t at = first; at < last;) {
    const std::size_t n = std::min(BATCH, last - at);
    std::copy(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n), batch.begin());
    CheckBatch(batch, sources, n, counts);
    at += n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1 && argc != 2 && argc != 7) {
    std::fprintf(stderr, "usage: %s [COUNT [REF.ped REF.info ARRAY.ped ARRAY.info WINDOW]]\n", argv[0]);
    return 2;
  }
  const long count = argc > 1 ? std::atol(argv[1]) : 10000000L;
  std::vector<orvsnp::CPairTallies> real;
  if (argc == 7) {
    try {
      real = benchdata::PanelTallies(argv + 2, std::atof(argv[6]));
    } catch (const orvsnp::CFailure& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      return 1;
    }
  }
  // At most six threads: the check shares the machine with builds.
  const unsigned workers = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  std::vector<Counts> counts(workers);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      CheckRandom(w, count / workers + (w < count % workers ? 1 : 0), counts[w]);
      CheckTallies(real, real.size() * w / workers, real.size() * (w + 1) / workers, counts[w]);
    });
  for (std::thread& t : threads) t.join();
  Counts total;
  for (const Counts& c : counts) {
    for (int k = 0; k < SOURCES; ++k) {
      total.tallies[k] += c.tallies[k];
      total.limit[k] += c.limit[k];
      total.certificate[k].Add(c.certificate[k]);
    }
    total.mismatches += c.mismatches;
  }
  std::printf("EM verdict check (%s, certificate: %s): %ld random tallies and %zu of panel pairs on %u threads\n",
              KernelNames().c_str(), orvsnp::KernelLevelName(orvsnp::ChosenKernelLevel()),
              count, real.size(), workers);
  std::printf("  %-14s %10s %10s %9s %9s %9s  %s\n", "tallies", "", "EMs", "limit", "passes", "decided",
              "left to the exact EM: why");
  emcheck::CertificateCounts all;
  long tallies = 0;
  for (int k = 0; k < SOURCES; ++k) {
    const emcheck::CertificateCounts& c = total.certificate[k];
    all.Add(c);
    tallies += total.tallies[k];
    if (total.tallies[k] == 0) continue;
    std::printf("  %-14s %10ld %10ld %9ld %9.1f %8.2f%% ", SourceName(k), total.tallies[k], c.ems, total.limit[k],
                c.ems ? 1.0 * c.passes / c.ems : 0, c.ems ? 100.0 * c.outcomes[0] / c.ems : 0);
    for (int o = 1; o < emcheck::OUTCOME_COUNT; ++o)
      if (c.outcomes[o]) std::printf(" %s %.3f%%", emcheck::OutcomeName(o), 100.0 * c.outcomes[o] / c.ems);
    std::printf("\n");
  }
  std::printf("  all: %ld tallies, %ld EMs, %.2f%% decided by the certificate\n", tallies, all.ems,
              all.ems ? 100.0 * all.outcomes[0] / all.ems : 0);
  std::printf("  mismatches: %ld bit (batch or single vs plain), %ld certificate (band, range, text or bin)\n",
              total.mismatches, all.failures);
  return total.mismatches == 0 && all.failures == 0 ? 0 : 1;
}
