// The long check of the fast EM: EstimateRsqBatch (with the kernel this
// machine picks; TAGREACH_KERNELS=baseline for the other) and EstimateRsq
// against EstimateRsqPlain, bit for bit, on COUNT random and adversarial
// tallies (default 10 million) of every kind of tests/support/EmTallyCases.h, split
// over the CPUs. Bit-equal r2 means the same stopping pass, so the same
// verdict on every pass. Prints the counts per kind, the EMs that ran to the
// 1000-pass limit and the mismatches; exits 1 on any mismatch.
//
// Usage: EmVerdictCheck [COUNT]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "SnpData/ld/EmSteps.h"
#include "SnpData/cpu/KernelChoice.h"
#include "tagreach/TagReach.h"
#include "SnpData/SnpData.h"
#include "tests/support/EmTallyCases.h"

namespace {

using namespace orvsnp::em;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The pass count of the plain EM, to count the EMs that reach the limit.
int PlainPasses(const orvsnp::CPairTallies& t) {
  if (IsDegenerate(t) || t.nDH == 0) return 0;
  const double nChrom = ChromosomesOf(t);
  EmState s = StartEm(t, nChrom);
  double previous = START_LOG_LIKELIHOOD;
  int pass = 0;
  for (;;) {
    EmPass(t, nChrom, s);
    const double logLikelihood = LogLikelihood(t, ArgumentsOf(s));
    if (pass > 0 && logLikelihood - previous < CONVERGENCE_GAIN) break;
    previous = logLikelihood;
    if (++pass > MAX_EM_PASSES - 1) break;
  }
  return pass;
}

struct Counts {
  long tallies[emcases::KIND_COUNT] = {};
  long limit[emcases::KIND_COUNT] = {};
  long mismatches = 0;
};

const std::size_t BATCH = 4096;

void Check(unsigned worker, long count, Counts& counts) {
  std::mt19937_64 random(1000003ULL * worker + 17);
  std::vector<orvsnp::CPairTallies> batch(BATCH);
  std::vector<int> kinds(BATCH);
  std::vector<double> out(BATCH);
  for (long done = 0; done < count;) {
    const std::size_t n = static_cast<std::size_t>(std::min<long>(BATCH, count - done));
    for (std::size_t i = 0; i < n; ++i) {
      kinds[i] = static_cast<int>((done + static_cast<long>(i)) % emcases::KIND_COUNT);
      batch[i] = emcases::Draw(random, kinds[i]);
    }
    orvsnp::EstimateRsqBatch(batch.data(), n, out.data());
    for (std::size_t i = 0; i < n; ++i) {
      const orvsnp::CPairTallies& t = batch[i];
      const double plain = orvsnp::EstimateRsqPlain(t, false);
      const double single = orvsnp::EstimateRsq(t, false);
      ++counts.tallies[kinds[i]];
      if (kinds[i] == emcases::SLOW && PlainPasses(t) >= MAX_EM_PASSES) ++counts.limit[kinds[i]];
      if (!SameBits(plain, out[i]) || !SameBits(plain, single)) {
        if (++counts.mismatches <= 10)
          std::printf("MISMATCH tallies %d %d %d %d %d: plain %.17g, batch %.17g, single %.17g\n", t.h11, t.h12,
                      t.h21, t.h22, t.nDH, plain, out[i], single);
      }
    }
    done += static_cast<long>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 10000000L;
  // At most six threads: the check shares the machine with builds.
  const unsigned workers = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  std::vector<Counts> counts(workers);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back(Check, w, count / workers + (w < count % workers ? 1 : 0), std::ref(counts[w]));
  for (std::thread& t : threads) t.join();
  Counts total;
  for (const Counts& c : counts) {
    for (int k = 0; k < emcases::KIND_COUNT; ++k) {
      total.tallies[k] += c.tallies[k];
      total.limit[k] += c.limit[k];
    }
    total.mismatches += c.mismatches;
  }
  std::printf("EM verdict check (%s): %ld tallies on %u threads\n", KernelNames().c_str(), count,
              workers);
  for (int k = 0; k < emcases::KIND_COUNT; ++k) {
    std::printf("  %-14s %10ld tallies", emcases::KindName(k), total.tallies[k]);
    if (k == emcases::SLOW) std::printf(", %ld EMs at the %d-pass limit", total.limit[k], MAX_EM_PASSES);
    std::printf("\n");
  }
  std::printf("  mismatches: %ld\n", total.mismatches);
  return total.mismatches == 0 ? 0 : 1;
}
