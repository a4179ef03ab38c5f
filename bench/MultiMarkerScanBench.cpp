// Speed of the multi-marker predictor scan with the three-predictor step on,
// in two-panel coverage mode: the packed scan (ProcessPanels) against the
// plain one (ProcessPanelsPlain) on simulated phased panels of 120
// chromosomes whose windows hold 30 to 200 candidate predictors. Reports
// targets per second for each, then the speed-up of the packed scan; also
// the packed scan of a whole long panel of 2000 chromosomes, and the cost of
// one three-predictor r2, plain and packed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/multimarker/PackedMarkers.h"
#include "tagreach/multimarker/PredictorScan.h"
#include "tagreach/TagReach.h"

namespace {

const int SAMPLE_COUNT = 60;  // 120 chromosomes
const int SPACING_BP = 1000;
const int TARGET_STRIDE = 4;  // every fourth SNP a target-only SNP
const int FOUNDER_COUNT = 8;
const double SWITCH_RATE = 0.05;
const double MUTATION_RATE = 0.03;
const double MISSING_RATE = 0.005;

// Candidate predictors per window of the scans, and how many targets each
// scan scores: the plain scan costs about W^3/6 ThreeMarkerRsq calls of some
// 10 microseconds per target, so it scores fewer targets in wide windows.
const int CANDIDATE_COUNTS[] = {30, 60, 100, 200};
const int PACKED_TARGETS = 16;
int PlainTargets(int candidates) { return candidates >= 100 ? 1 : 4; }

// Half-width, in SNPs, of a window holding about `candidates` predictors
// (three SNPs of every four are predictors).
int HalfWindowSnps(int candidates) {
  return (candidates * TARGET_STRIDE / (TARGET_STRIDE - 1)) / 2;
}

// Alleles (0 or 1) of FOUNDER_COUNT founder haplotypes at snpCount SNPs, each
// SNP with its own allele frequency between 0.2 and 0.8.
std::vector<std::vector<int> > FounderHaplotypes(std::mt19937& random, int snpCount) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<std::vector<int> > founders(FOUNDER_COUNT, std::vector<int>(snpCount));
  for (int s = 0; s < snpCount; ++s) {
    const double frequency = 0.2 + 0.6 * uniform(random);
    for (int f = 0; f < FOUNDER_COUNT; ++f) founders[f][s] = uniform(random) < frequency ? 1 : 0;
  }
  return founders;
}

// Every chromosome of the panel's records (whose haps are sized) as a mosaic
// of the founders, switching founder at random, with mutations and missing
// alleles; then the records' alleles.
void FillChromosomes(orvsnp::CSnpPanel& panel, const std::vector<std::vector<int> >& founders,
                     std::mt19937& random) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::uniform_int_distribution<int> founderDraw(0, FOUNDER_COUNT - 1);
  const int snpCount = static_cast<int>(panel.haplo.size());
  const int chromosomes = snpCount == 0 ? 0 : 2 * static_cast<int>(panel.haplo[0].haps.size());
  for (int chromosome = 0; chromosome < chromosomes; ++chromosome) {
    int founder = founderDraw(random);
    for (int s = 0; s < snpCount; ++s) {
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
}

// Chromosomes as mosaics of a few founder haplotypes with rare mutations and
// missing alleles, which gives LD that decays with distance but seldom a
// perfect predictor. Every fourth SNP is a target-only SNP, the others are
// predictors only; the targets of the scan are `targetCount` of them in the
// middle, so that every window is full (the other fourth SNPs neither target
// nor predict). The seed is fixed, so every run scans the same panel.
orvsnp::CSnpPanel SimulatedPanel(int candidates, int targetCount) {
  const int halfWindow = HalfWindowSnps(candidates);
  const int snpCount = 2 * halfWindow + TARGET_STRIDE * targetCount + 1;
  std::mt19937 random(20240611u);
  const std::vector<std::vector<int> > founders = FounderHaplotypes(random, snpCount);

  orvsnp::CSnpPanel panel;
  panel.haplo.resize(snpCount);
  for (int s = 0; s < snpCount; ++s) {
    orvsnp::HaplotypeData& record = panel.haplo[s];
    record.snpID = "rs" + std::to_string(s + 1);
    record.pos = static_cast<std::int64_t>(s + 1) * SPACING_BP;
    const bool targetOnly = (s - halfWindow) % TARGET_STRIDE == 0;
    const bool scanned = s >= halfWindow && s < halfWindow + TARGET_STRIDE * targetCount;
    record.isTarget = targetOnly && scanned ? 1 : 0;
    record.isPredictor = targetOnly ? 0 : 1;
    record.haps.resize(SAMPLE_COUNT);
  }
  FillChromosomes(panel, founders, random);
  return panel;
}

orvsnp::Hopt ScanOptions(int candidates) {
  orvsnp::Hopt options;
  options.window = static_cast<double>(HalfWindowSnps(candidates)) * SPACING_BP;
  options.OneMarker = true;
  options.TwoMarker = true;
  options.ThreeMarker = true;
  options.TwoPanelCoverage = true;
  options.ResultFileBase = "/dev/null";
  return options;
}

// Average number of eligible predictors in the windows of the targets.
double CandidatesPerTarget(const orvsnp::CSnpPanel& panel, double windowBp) {
  const std::vector<orvsnp::HaplotypeData>& h = panel.haplo;
  double candidates = 0;
  int targets = 0;
  for (const orvsnp::HaplotypeData& target : h) {
    if (target.isTarget == 0) continue;
    ++targets;
    for (const orvsnp::HaplotypeData& k : h)
      if (k.isPredictor != 0 &&
          static_cast<double>(k.pos > target.pos ? k.pos - target.pos : target.pos - k.pos) <=
              windowBp)
        ++candidates;
  }
  return targets > 0 ? candidates / targets : 0;
}

template <void (*Scan)(orvsnp::CSnpPanel&, const orvsnp::Hopt&), bool Packed>
void BM_Scan(benchmark::State& state) {
  const int candidates = static_cast<int>(state.range(0));
  const int targetCount = Packed ? PACKED_TARGETS : PlainTargets(candidates);
  orvsnp::CSnpPanel panel = SimulatedPanel(candidates, targetCount);
  const orvsnp::Hopt options = ScanOptions(candidates);
  for (auto _ : state) Scan(panel, options);
  state.counters["targets"] = benchmark::Counter(
      static_cast<double>(targetCount) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["candidates"] = CandidatesPerTarget(panel, options.window);
}

void CandidateArguments(benchmark::internal::Benchmark* b) {
  for (int candidates : CANDIDATE_COUNTS) b->Arg(candidates);
  b->Unit(benchmark::kMillisecond);
}

void BM_PackedScan(benchmark::State& state) { BM_Scan<ProcessPanels, true>(state); }
void BM_PlainScan(benchmark::State& state) { BM_Scan<ProcessPanelsPlain, false>(state); }
BENCHMARK(BM_PackedScan)->Apply(CandidateArguments);
BENCHMARK(BM_PlainScan)->Apply(CandidateArguments);

// A whole scan of a long panel shaped like a genome-wide one: 6000 SNPs
// about 110 bp apart over 2000 chromosomes, every SNP a target and every
// third a predictor, a 3 kb window (about 18 candidates), all three steps.
// It includes packing the bit-planes of the whole panel, which the other
// scans, of a few targets each, hardly show.
const int LONG_SNP_COUNT = 6000;
const int LONG_SAMPLE_COUNT = 1000;
const int LONG_SPACING_BP = 110;
const int LONG_PREDICTOR_STRIDE = 3;

orvsnp::CSnpPanel LongPanel() {
  std::mt19937 random(20240612u);
  const std::vector<std::vector<int> > founders = FounderHaplotypes(random, LONG_SNP_COUNT);
  orvsnp::CSnpPanel panel;
  panel.haplo.resize(LONG_SNP_COUNT);
  for (int s = 0; s < LONG_SNP_COUNT; ++s) {
    orvsnp::HaplotypeData& record = panel.haplo[s];
    record.snpID = "rs" + std::to_string(s + 1);
    record.pos = static_cast<std::int64_t>(s + 1) * LONG_SPACING_BP;
    record.isTarget = 1;
    record.isPredictor = s % LONG_PREDICTOR_STRIDE == 0 ? 1 : 0;
    record.haps.resize(LONG_SAMPLE_COUNT);
  }
  FillChromosomes(panel, founders, random);
  return panel;
}

void BM_PackedScanLongPanel(benchmark::State& state) {
  orvsnp::CSnpPanel panel = LongPanel();
  orvsnp::Hopt options = ScanOptions(30);
  options.window = 3000;
  for (auto _ : state) ProcessPanels(panel, options);
  state.counters["targets"] = benchmark::Counter(
      static_cast<double>(LONG_SNP_COUNT) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["candidates"] = CandidatesPerTarget(panel, options.window);
}
BENCHMARK(BM_PackedScanLongPanel)->Unit(benchmark::kMillisecond)->UseRealTime();

// One ThreeMarkerRsq call (eight haplotype markers over 120 chromosomes).
void BM_ThreeMarkerRsq(benchmark::State& state) {
  const orvsnp::CSnpPanel panel = SimulatedPanel(30, 1);
  const std::vector<orvsnp::HaplotypeData>& h = panel.haplo;
  for (auto _ : state) benchmark::DoNotOptimize(ThreeMarkerRsq(h[20], h[17], h[22], h[25]));
}
BENCHMARK(BM_ThreeMarkerRsq);

// The same value from the packed planes, with the pair's planes built anew
// each time (the scan builds them once per pair) and no floor, so that all
// eight markers are computed in full (the scan passes over most of them).
void BM_PackedThreeMarkerRsq(benchmark::State& state) {
  const orvsnp::CSnpPanel panel = SimulatedPanel(30, 1);
  const CPackedPhasedSnps snps(panel.haplo);
  CPackedRsqScorer scorer(snps);
  scorer.SetTarget(20);
  for (auto _ : state) {
    scorer.SetPair(17, 22);
    benchmark::DoNotOptimize(scorer.TripleRsq(25, 0));
  }
}
BENCHMARK(BM_PackedThreeMarkerRsq);

// The console table (coloured on a terminal), followed by the packed scan's speed-up over the plain
// one for each window size both were run at.
class SpeedUpReporter : public benchmark::ConsoleReporter {
 public:
  SpeedUpReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto rate = run.counters.find("targets");
      if (run.error_occurred || rate == run.counters.end()) continue;
      // Only the scans by window size: BM_PackedScan/<candidates>, BM_PlainScan/<candidates>.
      const std::string name = run.benchmark_name();
      const bool packed = name.rfind("BM_PackedScan/", 0) == 0;
      const bool plain = name.rfind("BM_PlainScan/", 0) == 0;
      if (!packed && !plain) continue;
      const int candidates = std::stoi(name.substr(name.find('/') + 1));
      (packed ? packed_ : plain_)[candidates] = rate->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    bool header = false;
    char line[128];
    for (const auto& entry : packed_) {
      const auto plain = plain_.find(entry.first);
      if (plain == plain_.end() || plain->second <= 0) continue;
      if (!header) {
        out << "\nThree-predictor scan, two-panel coverage mode, 120 chromosomes\n";
        std::snprintf(line, sizeof line, "%12s %18s %18s %10s\n", "candidates", "packed targets/s",
                      "plain targets/s", "speed-up");
        out << line;
        header = true;
      }
      std::snprintf(line, sizeof line, "%12d %18.2f %18.3f %9.0fx\n", entry.first, entry.second,
                    plain->second, entry.second / plain->second);
      out << line;
    }
  }

 private:
  std::map<int, double> packed_;
  std::map<int, double> plain_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SpeedUpReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
