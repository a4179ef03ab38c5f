// The EM estimate from tallies: the plain stopping test (five logarithms per
// pass) against the fast one, on tallies like those of 2,000 samples.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "SnpData/SnpData.h"

namespace {

// The fixed seed hands the same 4096 tallies to both instances of BM_Estimate and to
// BM_EstimateBatch, so their rates can be compared.
std::vector<orvsnp::CPairTallies> SampleTallies() {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> share(0, 1000);
  std::vector<orvsnp::CPairTallies> tallies(4096);
  for (auto& t : tallies) {
    // A draw lies in 0 to 1000, so h11 runs from 100 to 1100 and is never zero, while h12 and h21
    // stay within 0 to 333.
    t.h11 = share(random) + 100;
    t.h12 = share(random) / 3;
    t.h21 = share(random) / 3;
    t.h22 = share(random) / 2;
    // The added 1 keeps nDH within 1 to 334.
    t.nDH = share(random) / 3 + 1;
  }
  return tallies;
}

template <double (*Estimate)(const orvsnp::CPairTallies&, bool)>
void BM_Estimate(benchmark::State& state) {
  const std::vector<orvsnp::CPairTallies> tallies = SampleTallies();
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps i without a division: 4096 & 4095 is 0. It needs a power of two equal to the
    // size set in SampleTallies.
    benchmark::DoNotOptimize(Estimate(tallies[i++ & 4095], false));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_Estimate, orvsnp::EstimateRsqPlain);
BENCHMARK_TEMPLATE(BM_Estimate, orvsnp::EstimateRsq);

void BM_EstimateBatch(benchmark::State& state) {
  const std::vector<orvsnp::CPairTallies> tallies = SampleTallies();
  std::vector<double> out(tallies.size());
  for (auto _ : state) {
    orvsnp::EstimateRsqBatch(tallies.data(), tallies.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // One iteration estimates the whole array, so items are iterations times 4096.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tallies.size()));
}
BENCHMARK(BM_EstimateBatch);

}  // namespace

BENCHMARK_MAIN();
