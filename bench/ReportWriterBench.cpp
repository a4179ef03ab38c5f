// Writing pair table lines (name, position, name, position, r2 with 4
// decimals): std::ofstream with std::fixed / setprecision against the
// buffered report writer. Both write to /dev/null, so the figures are the
// cost of formatting and handing the text to the file, not of the disk.
#include <benchmark/benchmark.h>

#include <iomanip>
#include <random>
#include <string>
#include <vector>

#include "SnpData/output/ReportFile.h"
#include "SnpData/SnpData.h"

namespace {

const char* const SINK = "/dev/null";

// Lines like those of a two-panel run: rs names, positions on a chromosome,
// r2 anywhere in [0, 1].
std::vector<orvsnp::CSnpPair> SamplePairs() {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> rsNumber(1, 99999999);
  std::uniform_int_distribution<int> position(1, 150000000);
  std::uniform_real_distribution<double> rsq(0.0, 1.0);
  std::vector<orvsnp::CSnpPair> pairs;
  for (int i = 0; i < 4096; ++i) {
    const int pos1 = position(random);
    pairs.emplace_back("rs" + std::to_string(rsNumber(random)), "rs" + std::to_string(rsNumber(random)),
                       "10", "10", pos1, pos1 + position(random) % 100000, rsq(random));
  }
  return pairs;
}

void BM_PairLineStream(benchmark::State& state) {
  const std::vector<orvsnp::CSnpPair> pairs = SamplePairs();
  orvsnp::CReportFile report(SINK);
  std::ofstream& out = report.Stream();
  out << std::fixed;
  std::size_t i = 0;
  for (auto _ : state) {
    const orvsnp::CSnpPair& pair = pairs[i++ & 4095];
    out << pair.snpID1 << "\t" << std::setprecision(0) << pair.pos1 << "\t" << pair.snpID2 << "\t"
        << pair.pos2 << "\t" << std::setprecision(4) << pair.r2 << "\n";
  }
  report.Close();
  state.SetItemsProcessed(state.iterations());
}

void BM_PairLineFastWriter(benchmark::State& state) {
  const std::vector<orvsnp::CSnpPair> pairs = SamplePairs();
  orvsnp::CReportWriter table(SINK);
  std::size_t i = 0;
  for (auto _ : state) {
    const orvsnp::CSnpPair& pair = pairs[i++ & 4095];
    table.Text(pair.snpID1).Char('\t').Fixed(pair.pos1, 0).Char('\t').Text(pair.snpID2)
        .Char('\t').Fixed(pair.pos2, 0).Char('\t').Fixed(pair.r2, 4).Char('\n');
  }
  table.Close();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PairLineStream);
BENCHMARK(BM_PairLineFastWriter);

}  // namespace

BENCHMARK_MAIN();
