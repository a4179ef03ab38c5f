// Writing pair table lines (name, position, name, position, r2 with 4
// decimals): std::ofstream with std::fixed / setprecision against the
// buffered report writer. Both write to /dev/null, so the figures are the
// cost of formatting and handing the text to the file, not of the disk; and
// the pair table's line writer (PairLines.h) filling a chunk's text.
#include <benchmark/benchmark.h>

#include <iomanip>
#include <random>
#include <string>
#include <vector>

#include "SnpData/output/PairLine.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/search/AllPairsSearch.h"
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

// The two-panel run's way: per-SNP prefixes and the table of r2 texts, the
// lines of a chunk appended to one text (the pairs of 64 reference SNPs
// against their 200 nearest partners, as a search chunk holds them).
void BM_PairLinePrefixes(benchmark::State& state) {
  const std::vector<orvsnp::CSnpPair> pairs = SamplePairs();
  std::vector<orvsnp::CSnpData> snps1, snps2;
  for (const orvsnp::CSnpPair& pair : pairs) {
    snps1.emplace_back(pair.snpID1, pair.seq1, pair.pos1);
    snps2.emplace_back(pair.snpID2, pair.seq2, pair.pos2);
  }
  const orvsnp::CSnpLinePrefixes prefixes1(snps1), prefixes2(snps2);
  std::vector<orvsnp::FoundPair> chunk;
  std::mt19937 random(3);
  for (std::uint32_t i = 0; i < 64; ++i)
    for (std::uint32_t j = 0; j < 200; ++j)
      chunk.push_back({i * 64, (i * 64 + j) & 4095, pairs[(i * 200 + j) & 4095].r2});
  std::string text;
  for (auto _ : state) {
    text.clear();
    orvsnp::AppendPairLines(text, prefixes1, prefixes2, chunk);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
}

// The pairwise run's full table: one line at a time after a reference SNP's
// own prefix, the lines of one reference appended to one text.
void BM_PairLineAppendOne(benchmark::State& state) {
  const std::vector<orvsnp::CSnpPair> pairs = SamplePairs();
  std::vector<orvsnp::CSnpData> snps2;
  for (const orvsnp::CSnpPair& pair : pairs) snps2.emplace_back(pair.snpID2, pair.seq2, pair.pos2);
  const orvsnp::CSnpLinePrefixes prefixes2(snps2);
  std::string prefix1;
  orvsnp::AppendSnpLinePrefix(prefix1, orvsnp::CSnpData(pairs[0].snpID1, pairs[0].seq1, pairs[0].pos1));
  std::string text;
  std::size_t i = 0;
  for (auto _ : state) {
    if ((i & 255) == 0) text.clear();
    orvsnp::AppendPairLine(text, prefix1, prefixes2.Of(i & 4095), pairs[i & 4095].r2);
    ++i;
  }
  benchmark::DoNotOptimize(text.data());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PairLineStream);
BENCHMARK(BM_PairLineAppendOne);
BENCHMARK(BM_PairLineFastWriter);
BENCHMARK(BM_PairLinePrefixes);

}  // namespace

BENCHMARK_MAIN();
