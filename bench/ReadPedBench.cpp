// Reading a linkage-format panel of about 10 MB of .ped data: 1250 samples
// (trios and founders, -9 phenotypes) by 2000 SNPs with some no-calls,
// written once into a temporary directory; and, when TAGREACH_BENCH_PED and
// TAGREACH_BENCH_INFO name a panel, reading that one. Each reading is timed
// by chunks in parallel (on the CPUs of the affinity mask) and in one pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "SnpData/bytes/ChunkedParse.h"
#include "SnpData/SnpData.h"

namespace {

const int kSampleCount = 1250;
const int kSnpCount = 2000;

struct GeneratedPanel {
  std::string dir;
  std::string ped;
  std::string info;
  long pedBytes = 0;

  GeneratedPanel() {
    std::string pattern = "/tmp/tagreach-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    dir = buffer.data();
    ped = dir + "/panel.ped";
    info = dir + "/panel.info";

    std::ofstream infoOut(info);
    for (int k = 0; k < kSnpCount; ++k) infoOut << "rs" << k << "\t" << (1000 + 997 * k) << "\n";

    // A fixed pseudo-random sequence keeps the file the same on every run.
    unsigned int state = 12345;
    auto next = [&state]() {
      state = state * 1103515245u + 12345u;
      return (state >> 16) & 0x7FFF;
    };
    std::ofstream pedOut(ped);
    for (int i = 0; i < kSampleCount; ++i) {
      const int family = i / 3;
      const bool child = i % 3 == 2;
      pedOut << "FAM" << family << "\tIND" << i << "\t"
             << (child ? "IND" + std::to_string(i - 2) : "0") << "\t"
             << (child ? "IND" + std::to_string(i - 1) : "0") << "\t" << (i % 2 + 1) << "\t"
             << (child ? "-9" : "1");
      for (int k = 0; k < kSnpCount; ++k) {
        const unsigned int draw = next();
        const int major = 1 + k % 2;
        const int minor = 3 + k % 2;
        if (draw % 50 == 0) {
          pedOut << " 0 0";
        } else {
          pedOut << " " << (draw & 1 ? major : minor) << " " << (draw & 2 ? major : minor);
        }
      }
      pedOut << "\n";
    }
    pedOut.close();
    std::ifstream sized(ped, std::ios::ate | std::ios::binary);
    pedBytes = static_cast<long>(sized.tellg());
  }

  ~GeneratedPanel() {
    std::remove(ped.c_str());
    std::remove(info.c_str());
    rmdir(dir.c_str());
  }
};

const GeneratedPanel& Panel() {
  static const GeneratedPanel panel;
  return panel;
}

long FileBytes(const std::string& path) {
  std::ifstream sized(path, std::ios::ate | std::ios::binary);
  return static_cast<long>(sized.tellg());
}

// Argument 1 reads in one pass: no file is large enough for chunks.
class ReadingMode {
 public:
  explicit ReadingMode(const benchmark::State& state)
      : saved_(orvsnp::fast::ChunkedReadSettings()) {
    if (state.range(0) == 1)
      orvsnp::fast::ChunkedReadSettings().minimumFileBytes = std::numeric_limits<std::size_t>::max();
  }
  ~ReadingMode() { orvsnp::fast::ChunkedReadSettings() = saved_; }

 private:
  const orvsnp::fast::CChunkedReadSettings saved_;
};

void ReadPanel(benchmark::State& state, const std::string& ped, const std::string& info) {
  const ReadingMode mode(state);
  for (auto _ : state) {
    orvsnp::CSnpPanel panel;
    panel.Read(ped, info);
    benchmark::DoNotOptimize(panel.snp.data());
  }
  const long pedBytes = FileBytes(ped);
  state.SetBytesProcessed(state.iterations() * pedBytes);
  state.counters["pedMB"] = static_cast<double>(pedBytes) / 1e6;
  state.SetLabel(state.range(0) == 1 ? "one pass" : "chunks");
}

void BM_ReadLinkagePanel(benchmark::State& state) {
  const GeneratedPanel& files = Panel();
  ReadPanel(state, files.ped, files.info);
}
BENCHMARK(BM_ReadLinkagePanel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadNamedPanel(benchmark::State& state) {
  const char* ped = std::getenv("TAGREACH_BENCH_PED");
  const char* info = std::getenv("TAGREACH_BENCH_INFO");
  if (ped == nullptr || info == nullptr) {
    state.SkipWithError("TAGREACH_BENCH_PED and TAGREACH_BENCH_INFO name no panel");
    for (auto _ : state) {
    }
    return;
  }
  ReadPanel(state, ped, info);
}
BENCHMARK(BM_ReadNamedPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
