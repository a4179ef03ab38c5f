// Speed of the two-SNP tallies at 2,000 samples: the plain TallyPair, which
// visits every listed sample, against the bit-plane tallies of each kernel
// this machine runs, and the cost of packing one SNP. Each iteration is one
// pair (or one SNP packed); the time per iteration is the time per pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SnpData/ld/PackedGenotypes.h"
#include "SnpData/SnpData.h"

namespace {

const unsigned int SAMPLE_COUNT = 2000;
// 256 SNPs of 1,280 bytes of planes each stay in the second-level cache, as
// the SNPs of one window do in a search.
const int SNP_COUNT = 256;
const double MISSING_RATE = 0.01;
const double PHASED_RATE = 0.3;

// The unrelated samples of a panel: positions 0 to 1999 in order.
orvsnp::SampleIndexList SampleList() {
  orvsnp::SampleIndexList list;
  for (unsigned int i = 0; i < SAMPLE_COUNT; ++i) list.emplace_back(i, "i" + std::to_string(i));
  return list;
}

// SNPs labelled 1 and 2 by SetAlleles, with allele frequencies between 0.1
// and 0.9, 1% no-calls and phasedRate of the genotypes phased (30% unless
// the unphased set is asked for). The seed is fixed.
std::vector<orvsnp::CSnpData> SimulatedSnps(double phasedRate) {
  std::mt19937 random(20240612u);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<orvsnp::CSnpData> snps;
  for (int s = 0; s < SNP_COUNT; ++s) {
    orvsnp::CSnpData snp("rs" + std::to_string(s), "1", 1000.0 * (s + 1));
    const double frequency = 0.1 + 0.8 * uniform(random);
    for (unsigned int i = 0; i < SAMPLE_COUNT; ++i) {
      char hap1 = uniform(random) < frequency ? 1 : 2;
      char hap2 = uniform(random) < frequency ? 1 : 2;
      if (uniform(random) < MISSING_RATE) hap1 = hap2 = orvsnp::NUCLEOTIDE_N;
      snp.geno.emplace_back(hap1, hap2, uniform(random) < phasedRate);
    }
    snp.SetAlleles();
    snps.push_back(snp);
  }
  return snps;
}

const std::vector<orvsnp::CSnpData>& Snps(bool phased = true) {
  static const std::vector<orvsnp::CSnpData> snps = SimulatedSnps(PHASED_RATE);
  static const std::vector<orvsnp::CSnpData> unphased = SimulatedSnps(0);
  return phased ? snps : unphased;
}

// The pairs visited: SNP i with SNP i + 1 + (i mod 7), wrapping round.
std::size_t PartnerOf(std::size_t i) { return (i + 1 + i % 7) % SNP_COUNT; }

void BM_PlainTallyPair(benchmark::State& state) {
  const std::vector<orvsnp::CSnpData>& snps = Snps();
  const orvsnp::SampleIndexList list = SampleList();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvsnp::TallyPair(snps[i], snps[PartnerOf(i)], list, false));
    i = (i + 1) % SNP_COUNT;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainTallyPair);

// The simulated SNPs packed into one store; false (the benchmark skipped)
// where this machine does not run the kernel.
bool PackedSnps(benchmark::State& state, orvsnp::KernelLevel kernel, bool phased,
                orvsnp::CPackedGenotypes& packed) {
  if (!orvsnp::CpuRunsLevel(kernel)) {
    state.SkipWithError("kernel not available on this machine");
    return false;
  }
  const std::vector<orvsnp::CSnpData>& snps = Snps(phased);
  packed.Reserve(snps.size());
  for (const orvsnp::CSnpData& snp : snps) packed.Add(snp);
  return true;
}

void PackedTallies(benchmark::State& state, orvsnp::KernelLevel kernel, bool phased = true) {
  orvsnp::CPackedGenotypes packed(SampleList());
  if (!PackedSnps(state, kernel, phased, packed)) return;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvsnp::TallyPackedPair(packed, i, packed, PartnerOf(i), kernel));
    i = (i + 1) % SNP_COUNT;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PackedTalliesBaseline(benchmark::State& state) {
  PackedTallies(state, orvsnp::KernelLevel::Baseline);
}
void BM_PackedTalliesAvx2(benchmark::State& state) {
  PackedTallies(state, orvsnp::KernelLevel::Avx2);
}
BENCHMARK(BM_PackedTalliesBaseline);
BENCHMARK(BM_PackedTalliesAvx2);
void BM_PackedTalliesAvx512(benchmark::State& state) {
  PackedTallies(state, orvsnp::KernelLevel::Avx512);
}
BENCHMARK(BM_PackedTalliesAvx512);
// Without phased genotypes, as in a panel without trios: four planes a SNP.
void BM_PackedTalliesUnphasedAvx2(benchmark::State& state) {
  PackedTallies(state, orvsnp::KernelLevel::Avx2, false);
}
void BM_PackedTalliesUnphasedAvx512(benchmark::State& state) {
  PackedTallies(state, orvsnp::KernelLevel::Avx512, false);
}
BENCHMARK(BM_PackedTalliesUnphasedAvx2);
BENCHMARK(BM_PackedTalliesUnphasedAvx512);

// One SNP against a run of the window's SNPs in one call, as the searches
// tally: SNP i against the run of state.range(0) SNPs after it, for i
// cycling through the first state.range(1) SNPs (16 keep every plane read in
// the first-level cache); the time per iteration is the time per pair.
void PackedRuns(benchmark::State& state, orvsnp::KernelLevel kernel, bool phased) {
  orvsnp::CPackedGenotypes packed(SampleList());
  if (!PackedSnps(state, kernel, phased, packed)) return;
  const std::size_t run = static_cast<std::size_t>(state.range(0));
  const std::size_t span = static_cast<std::size_t>(state.range(1));
  std::vector<orvsnp::CPairTallies> tallies(run);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t first = std::min<std::size_t>(i + 1, SNP_COUNT - run);
    benchmark::DoNotOptimize(orvsnp::TallyPackedRun(packed, i, packed, first, run, tallies.data(), kernel));
    benchmark::ClobberMemory();
    i = (i + 1) % span;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(run));
}
void BM_PackedRunsAvx2(benchmark::State& state) { PackedRuns(state, orvsnp::KernelLevel::Avx2, true); }
void BM_PackedRunsAvx512(benchmark::State& state) { PackedRuns(state, orvsnp::KernelLevel::Avx512, true); }
void BM_PackedRunsUnphasedAvx512(benchmark::State& state) {
  PackedRuns(state, orvsnp::KernelLevel::Avx512, false);
}
BENCHMARK(BM_PackedRunsAvx2)->Args({64, SNP_COUNT});
BENCHMARK(BM_PackedRunsAvx512)->Args({64, SNP_COUNT});
BENCHMARK(BM_PackedRunsUnphasedAvx512)->Args({1, SNP_COUNT})->Args({8, 16})->Args({8, SNP_COUNT})->Args({64, SNP_COUNT});

// The whole estimate per pair as the all-pairs search makes it.
void BM_PlainCalculateRS(benchmark::State& state) {
  const std::vector<orvsnp::CSnpData>& snps = Snps();
  orvsnp::SampleIndexList list = SampleList();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvsnp::CalculateRS(snps[i], snps[PartnerOf(i)], list));
    i = (i + 1) % SNP_COUNT;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCalculateRS);

void BM_PackedEstimate(benchmark::State& state) {
  const std::vector<orvsnp::CSnpData>& snps = Snps();
  orvsnp::CPackedGenotypes packed(SampleList());
  packed.Reserve(snps.size());
  for (const orvsnp::CSnpData& snp : snps) packed.Add(snp);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        orvsnp::EstimateRsq(orvsnp::TallyPackedPair(packed, i, packed, PartnerOf(i)), false));
    i = (i + 1) % SNP_COUNT;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackedEstimate);

// Packing one SNP over the 2,000 samples, into a store that keeps its room.
void BM_PackOneSnp(benchmark::State& state) {
  const std::vector<orvsnp::CSnpData>& snps = Snps();
  orvsnp::CPackedGenotypes packed(SampleList());
  packed.Reserve(1);
  std::size_t i = 0;
  for (auto _ : state) {
    packed.Clear();
    benchmark::DoNotOptimize(packed.Add(snps[i]));
    i = (i + 1) % SNP_COUNT;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackOneSnp);

}  // namespace

BENCHMARK_MAIN();
