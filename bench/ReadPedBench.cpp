// Reading a linkage-format panel of about 10 MB of .ped data: 1250 samples
// (trios and founders, -9 phenotypes) by 2000 SNPs with some no-calls,
// written once into a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

void BM_ReadLinkagePanel(benchmark::State& state) {
  const GeneratedPanel& files = Panel();
  for (auto _ : state) {
    orvsnp::CSnpPanel panel;
    panel.Read(files.ped, files.info);
    benchmark::DoNotOptimize(panel.snp.data());
  }
  state.SetBytesProcessed(state.iterations() * files.pedBytes);
  state.counters["pedMB"] = static_cast<double>(files.pedBytes) / 1e6;
}
BENCHMARK(BM_ReadLinkagePanel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
