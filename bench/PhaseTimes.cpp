// Where one CPU's time goes in a two-panel run: the run's phases timed one
// by one in a single instrumented pass over the same work, chunk by chunk as
// the all-pairs search does it (read both panels, pack their genotypes into
// bit-planes, tally every window pair, estimate r2 by EM, format the pair
// lines, write them), each held against its floor on one core:
//   read    parsing the text at 1 GB/s;
//   pack    1 ns per genotype packed;
//   tally   0.03 us per pair (six tallies of 2,000 samples from bit-planes,
//           eight VPOPCNTQ per 256 samples);
//   EM      0.07 us per EM (37 passes of five divisions at 6 cycles a lane),
//           the two-panel run's estimate (most EMs decided by their
//           certificate);
//   format  0.01 us per pair line (per-SNP prefixes, a table of r2 texts);
//   write   the page cache at 2 GB/s.
// Prints one tab-separated row per phase: phase, seconds, work, unit cost,
// floor seconds, seconds / floor.
//
// Usage: PhaseTimes REF.ped REF.info ARRAY.ped ARRAY.info WINDOW OUT
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SnpData/ld/CertifiedEm.h"
#include "SnpData/ld/PackedGenotypes.h"
#include "SnpData/output/PairLine.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/readers/CallsReading.h"
#include "SnpData/search/AllPairsSearch.h"
#include "SnpData/SnpData.h"

namespace {

typedef std::chrono::steady_clock Clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double FileBytes(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? static_cast<double>(info.st_size) : 0;
}

void Row(const char* phase, double seconds, double work, const char* unit, double unitFloor) {
  const double floor = work * unitFloor;
  std::printf("%s\t%.3f\t%.0f %s\t%.4g us\t%.3f\t%.1f\n", phase, seconds, work, unit,
              work > 0 ? 1e6 * seconds / work : 0, floor, floor > 0 ? seconds / floor : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s REF.ped REF.info ARRAY.ped ARRAY.info WINDOW OUT\n", argv[0]);
    return 2;
  }
  const double window = std::atof(argv[5]);
  try {
    Clock::time_point start = Clock::now();
    orvsnp::CSnpPanel panel1, panel2;
    // As the two-panel run reads them.
    orvsnp::ReadPanelAsCalls(panel1, argv[1], argv[2]);
    orvsnp::ReadPanelAsCalls(panel2, argv[3], argv[4]);
    const double readSeconds = SecondsSince(start);
    const double textBytes = FileBytes(argv[1]) + FileBytes(argv[2]) + FileBytes(argv[3]) + FileBytes(argv[4]);

    orvsnp::SampleIndexList samples;
    panel1.GetUnrelatedSampleIndex(samples);
    std::sort(samples.begin(), samples.end());
    start = Clock::now();
    orvsnp::CPackedGenotypes packed1(samples), packed2(samples);
    packed1.Reserve(panel1.snp.size());
    packed2.Reserve(panel2.snp.size());
    for (const orvsnp::CSnpData& snp : panel1.snp) packed1.Add(snp);
    for (const orvsnp::CSnpData& snp : panel2.snp) packed2.Add(snp);
    const double packSeconds = SecondsSince(start);
    const double genotypes = static_cast<double>(panel1.snp.size() + panel2.snp.size()) * samples.size();

    orvsnp::CReportFile out(argv[6]);
    double tallySeconds = 0, emSeconds = 0, writeSeconds = 0;
    double pairs = 0, ems = 0, bytes = 0;
    const std::size_t CHUNK = 64;  // panel-1 SNPs, as the search's chunks
    std::vector<orvsnp::CPairTallies> tallies;
    std::vector<std::size_t> partners;
    std::vector<double> rsq;
    std::string text;
    std::vector<orvsnp::FoundPair> found;
    start = Clock::now();
    const orvsnp::CSnpLinePrefixes prefixes1(panel1.snp), prefixes2(panel2.snp);
    double formatSeconds = SecondsSince(start);
    for (std::size_t first = 0; first < panel1.snp.size(); first += CHUNK) {
      const std::size_t last = std::min(panel1.snp.size(), first + CHUNK);
      start = Clock::now();
      tallies.clear();
      partners.clear();
      for (std::size_t i = first; i < last; ++i) {
        orvsnp::SnpRange range;
        if (!panel2.GetSNPsNearTo(panel1.snp[i], window, window, range)) continue;
        // The window's SNPs in one run, as the search tallies them.
        const std::size_t from = static_cast<std::size_t>(range.first - panel2.snp.cbegin());
        const std::size_t to = static_cast<std::size_t>(std::min(range.second, panel2.snp.cend()) - panel2.snp.cbegin());
        if (from >= to) continue;
        const std::size_t before = tallies.size();
        tallies.resize(before + (to - from));
        const std::size_t done = orvsnp::TallyPackedRun(packed1, i, packed2, from, to - from, tallies.data() + before);
        if (done < to - from) orvsnp::TallyPackedPair(packed1, i, packed2, from + done);  // raises its failure
        for (std::size_t j = from; j < to; ++j) partners.push_back(i << 32 | j);
      }
      tallySeconds += SecondsSince(start);

      start = Clock::now();
      rsq.resize(tallies.size());
      orvsnp::EstimateRsqForTable(tallies.data(), tallies.size(), rsq.data());
      emSeconds += SecondsSince(start);
      for (const orvsnp::CPairTallies& t : tallies) {
        const bool degenerate = (t.h11 + t.h12 == 0 || t.h21 + t.h22 == 0 || t.h11 + t.h21 == 0 ||
                                 t.h12 + t.h22 == 0) && t.nDH == 0;
        ems += !degenerate && t.nDH != 0;
      }

      start = Clock::now();
      text.clear();
      found.clear();
      for (std::size_t k = 0; k < tallies.size(); ++k)
        found.push_back({static_cast<std::uint32_t>(partners[k] >> 32),
                         static_cast<std::uint32_t>(partners[k] & 0xFFFFFFFFu), rsq[k]});
      orvsnp::AppendPairLines(text, prefixes1, prefixes2, found);
      formatSeconds += SecondsSince(start);

      start = Clock::now();
      out.Stream().write(text.data(), static_cast<std::streamsize>(text.size()));
      writeSeconds += SecondsSince(start);
      pairs += static_cast<double>(tallies.size());
      bytes += static_cast<double>(text.size());
    }
    start = Clock::now();
    out.Close();
    writeSeconds += SecondsSince(start);

    std::printf("phase\tseconds\twork\tper unit\tfloor s\ts/floor\n");
    Row("read", readSeconds, textBytes / 1e6, "MB", 1e-3);
    Row("pack", packSeconds, genotypes, "genotypes", 1e-9);
    Row("tally", tallySeconds, pairs, "pairs", 0.03e-6);
    Row("EM", emSeconds, ems, "EMs", 0.07e-6);
    Row("format", formatSeconds, pairs, "lines", 0.01e-6);
    Row("write", writeSeconds, bytes / 1e6, "MB", 0.5e-3);
  } catch (const orvsnp::CFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
