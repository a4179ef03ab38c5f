// Speed of the multi-marker predictor scan with the three-predictor step on:
// a simulated phased panel of 120 chromosomes whose windows hold 41 SNPs, in
// two-panel coverage mode (every fourth SNP a target only, the rest
// predictors only, so each target has about 30 candidate predictors).
// Reports targets per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/TagReach.h"

namespace {

const int SAMPLE_COUNT = 60;  // 120 chromosomes
const int SNP_COUNT = 80;
const int SPACING_BP = 1000;
const double WINDOW_BP = 20000;  // 41 SNPs in a full window
const int FOUNDER_COUNT = 8;
const double SWITCH_RATE = 0.05;
const double MUTATION_RATE = 0.03;
const double MISSING_RATE = 0.005;

// Chromosomes as mosaics of a few founder haplotypes with rare mutations and
// missing alleles, which gives LD that decays with distance but seldom a
// perfect single predictor. The seed is fixed, so every run scans the same
// panel.
orvsnp::CSnpPanel SimulatedPanel() {
  std::mt19937 random(20240611u);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::uniform_int_distribution<int> founderDraw(0, FOUNDER_COUNT - 1);

  std::vector<std::vector<int> > founders(FOUNDER_COUNT, std::vector<int>(SNP_COUNT));
  for (int s = 0; s < SNP_COUNT; ++s) {
    const double frequency = 0.2 + 0.6 * uniform(random);
    for (int f = 0; f < FOUNDER_COUNT; ++f) founders[f][s] = uniform(random) < frequency ? 1 : 0;
  }

  orvsnp::CSnpPanel panel;
  panel.haplo.resize(SNP_COUNT);
  for (int s = 0; s < SNP_COUNT; ++s) {
    orvsnp::HaplotypeData& record = panel.haplo[s];
    record.snpID = "rs" + std::to_string(s + 1);
    record.pos = static_cast<std::int64_t>(s + 1) * SPACING_BP;
    const bool target = s % 4 == 0;
    record.isTarget = target ? 1 : 0;
    record.isPredictor = target ? 0 : 1;
    record.haps.resize(SAMPLE_COUNT);
  }
  for (int chromosome = 0; chromosome < 2 * SAMPLE_COUNT; ++chromosome) {
    int founder = founderDraw(random);
    for (int s = 0; s < SNP_COUNT; ++s) {
      if (uniform(random) < SWITCH_RATE) founder = founderDraw(random);
      int code = founders[founder][s];
      if (uniform(random) < MUTATION_RATE) code = 1 - code;
      char allele = code == 1 ? 'A' : 'G';
      if (uniform(random) < MISSING_RATE) allele = '0';
      orvsnp::Haplotype& entry = panel.haplo[s].haps[chromosome / 2];
      (chromosome % 2 == 0 ? entry.hap1 : entry.hap2) = allele;
    }
  }
  for (orvsnp::HaplotypeData& record : panel.haplo) record.SetAlleles();
  return panel;
}

void BM_PredictorScanThreeMarker(benchmark::State& state) {
  orvsnp::CSnpPanel panel = SimulatedPanel();
  orvsnp::Hopt options;
  options.window = WINDOW_BP;
  options.OneMarker = true;
  options.TwoMarker = true;
  options.ThreeMarker = true;
  options.TwoPanelCoverage = true;
  options.ResultFileBase = "/dev/null";
  int targetCount = 0;
  for (const orvsnp::HaplotypeData& record : panel.haplo) targetCount += record.isTarget != 0;

  for (auto _ : state) ProcessPanels(panel, options);
  state.counters["targets"] = benchmark::Counter(static_cast<double>(targetCount) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PredictorScanThreeMarker)->Unit(benchmark::kMillisecond);

// One ThreeMarkerRsq call (eight haplotype markers over 120 chromosomes).
void BM_ThreeMarkerRsq(benchmark::State& state) {
  const orvsnp::CSnpPanel panel = SimulatedPanel();
  const std::vector<orvsnp::HaplotypeData>& h = panel.haplo;
  for (auto _ : state) benchmark::DoNotOptimize(ThreeMarkerRsq(h[20], h[17], h[22], h[25]));
}
BENCHMARK(BM_ThreeMarkerRsq);

}  // namespace

BENCHMARK_MAIN();
