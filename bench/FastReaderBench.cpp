// Reading speed of the panel readers, fast reading against stream reading,
// in MB/s of the file read: about 100 MB of .ped data (2500 samples by 10000
// SNPs, trios and founders, -9 phenotypes, some no-calls), a Broad haplotype
// file and an Oxford haplotype file of about 100 MB each (100 samples by
// 250000 SNPs, alleles separated by blanks) and SNP files of 250000 lines.
// Two large haplotype files, Broad and Oxford, of 2000 samples (4000
// chromosomes) by 45000 SNPs, about 360 MB each, are written on first use.
// The files are written once into a temporary directory and are in the page
// cache when timed. The fast readings of .ped and haplotype files are timed
// by chunks in parallel (argument 0, on the CPUs of the affinity mask) and
// in one pass (argument 1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "SnpData/bytes/ChunkedParse.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/readers/PhasedPanelFiles.h"
#include "SnpData/SnpData.h"

namespace {

const int kPedSampleCount = 2500;
// Each genotype takes four bytes, two blanks and two alleles, so 2500 * 10000 * 4 gives the 100 MB
// of .ped data.
const int kPedSnpCount = 10000;
const int kPhasedSampleCount = 100;
// Two lines per sample and two bytes per allele: 200 * 250000 * 2 is 100 MB for each haplotype
// file.
const int kPhasedSnpCount = 250000;
const int kLargePhasedSampleCount = 2000;
// By the same count, 4000 * 45000 * 2 bytes is 360 MB for each file.
const int kLargePhasedSnpCount = 45000;

// A fixed pseudo-random sequence keeps the files the same on every run.
class Draws {
 public:
  // A linear congruential step on unsigned arithmetic, whose wrap-round is well defined. The low
  // bits of such a generator repeat after short cycles, so bits 16 to 30 are returned, a value
  // from 0 to 32767.
  unsigned int Next() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 0x7FFF;
  }

 private:
  unsigned int state_ = 12345;
};

// Opening at the end makes the first tellg the file size. A file that cannot be opened gives -1.
long FileBytes(const std::string& path) {
  std::ifstream sized(path, std::ios::ate | std::ios::binary);
  return static_cast<long>(sized.tellg());
}

// Owns the temporary directory and the files named here: the constructor writes them and the
// destructor removes them. The two writers take their paths from the members, so every path is set
// before they are called.
struct GeneratedFiles {
  std::string dir;
  std::string ped, info;
  std::string broadHaps, broadSnps;
  std::string oxfordHaps, oxfordSnps;
  std::string longInfo;

  GeneratedFiles() {
    std::string pattern = "/tmp/tagreach-fastread-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable copy that ends in a null
    // character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    dir = buffer.data();
    ped = dir + "/panel.ped";
    info = dir + "/panel.info";
    broadHaps = dir + "/broad.haps";
    broadSnps = dir + "/broad.snps";
    oxfordHaps = dir + "/oxford.haps";
    oxfordSnps = dir + "/oxford.snps";
    longInfo = dir + "/long.info";
    WriteLinkage();
    WritePhased();
  }

  ~GeneratedFiles() {
    for (const std::string* path :
         {&ped, &info, &broadHaps, &broadSnps, &oxfordHaps, &oxfordSnps, &longInfo})
      std::remove(path->c_str());
    // rmdir removes an empty directory only, so each file added to this directory has to be
    // removed before this point, the large haplotype files included.
    rmdir(dir.c_str());
  }

  void WriteLinkage() const {
    std::ofstream infoOut(info);
    for (int k = 0; k < kPedSnpCount; ++k) infoOut << "rs" << k << "\t" << (1000 + 97 * k) << "\n";
    Draws draws;
    std::ofstream pedOut(ped);
    std::string line;
    for (int i = 0; i < kPedSampleCount; ++i) {
      // Samples come in threes, two founders and then their child: IND5 is in FAM1 with parents
      // IND3 and IND4. The last sample, 2499, starts a new family and stays a lone founder.
      const bool child = i % 3 == 2;
      line = "FAM" + std::to_string(i / 3) + "\tIND" + std::to_string(i) + "\t" +
             (child ? "IND" + std::to_string(i - 2) : "0") + "\t" +
             (child ? "IND" + std::to_string(i - 1) : "0") + "\t" + std::to_string(i % 2 + 1) +
             "\t" + (child ? "-9" : "1");
      for (int k = 0; k < kPedSnpCount; ++k) {
        const unsigned int draw = draws.Next();
        // Even SNPs have alleles 1 and 3, odd SNPs 2 and 4, so each SNP shows at most two alleles
        // besides the no-call 0.
        const char major = static_cast<char>('1' + k % 2);
        const char minor = static_cast<char>('3' + k % 2);
        line += ' ';
        // One draw decides both alleles. A multiple of 50 makes both of them 0, so a genotype is
        // never half missing. Otherwise bit 0 picks the first allele and bit 1 the second: draw
        // 101 at an even SNP gives "1 3".
        line += draw % 50 == 0 ? '0' : (draw & 1 ? major : minor);
        line += ' ';
        line += draw % 50 == 0 ? '0' : (draw & 2 ? major : minor);
      }
      pedOut << line << "\n";
    }
  }

  void WritePhased() const {
    // An .info file as long as the phased SNP files, every tenth position
    // written with a fraction.
    std::ofstream longInfoOut(longInfo);
    // SNP 0 is at 1000.5, SNP 1 at 1037 and SNP 10 at 1370.5.
    for (int k = 0; k < kPhasedSnpCount; ++k)
      longInfoOut << "rs" << k << "\t" << (1000 + 37 * k) << (k % 10 == 0 ? ".5" : "") << "\n";
    WritePhasedPair(kPhasedSampleCount, kPhasedSnpCount, broadSnps, broadHaps, oxfordSnps,
                    oxfordHaps);
  }

  // Writes one simulated panel in both formats. It is static and takes its paths as arguments so
  // that LargePhasedFiles can write its own pair without another GeneratedFiles. Draws starts
  // afresh on each call, so the contents depend on the two counts alone.
  static void WritePhasedPair(int sampleCount, int snpCount, const std::string& broadSnps,
                              const std::string& broadHaps, const std::string& oxfordSnps,
                              const std::string& oxfordHaps) {
    std::ofstream broadSnpsOut(broadSnps);
    std::ofstream oxfordSnpsOut(oxfordSnps);
    // The Oxford SNP file opens with a header line; the Broad one starts directly with its first
    // SNP.
    oxfordSnpsOut << "pos 0 1\n";
    for (int k = 0; k < snpCount; ++k) {
      broadSnpsOut << "rs" << k << " " << (1000 + 37 * k) << " 1 1\n";
      oxfordSnpsOut << (1000 + 37 * k) << " A G\n";
    }
    Draws draws;
    std::ofstream broadOut(broadHaps);
    std::ofstream oxfordOut(oxfordHaps);
    std::string broadLine, oxfordLine;
    for (int chromosome = 0; chromosome < 2 * sampleCount; ++chromosome) {
      // Two successive lines carry the same sample name: chromosomes 6 and 7 both belong to NA3.
      broadLine = "NA" + std::to_string(chromosome / 2) + " T";
      oxfordLine.clear();
      for (int k = 0; k < snpCount; ++k) {
        const unsigned int draw = draws.Next();
        broadLine += ' ';
        // Both files use the same draw, but only the Broad one marks a multiple of 40, with h.
        // Draw 41 writes A and 0; draw 40 writes h and 1.
        broadLine += draw % 40 == 0 ? 'h' : (draw & 1 ? 'A' : 'G');
        // An Oxford line starts with its first allele, so no blank goes before SNP 0. A Broad line
        // already has its two leading fields.
        if (k > 0) oxfordLine += ' ';
        oxfordLine += draw & 1 ? '0' : '1';
      }
      broadOut << broadLine << "\n";
      oxfordOut << oxfordLine << "\n";
    }
  }
};

// The local static writes the files on the first call and keeps them until the program exits, so
// all benchmarks share one set.
const GeneratedFiles& Files() {
  static const GeneratedFiles files;
  return files;
}

// The large haplotype files, in the directory of the others.
struct LargePhasedFiles {
  std::string broadHaps, broadSnps, oxfordHaps, oxfordSnps;

  LargePhasedFiles() {
    // Calling Files() here completes the other object first. Statics are destroyed in reverse
    // order, so these large files are removed before ~GeneratedFiles calls rmdir on the directory.
    const std::string& dir = Files().dir;
    broadHaps = dir + "/large-broad.haps";
    broadSnps = dir + "/large-broad.snps";
    oxfordHaps = dir + "/large-oxford.haps";
    oxfordSnps = dir + "/large-oxford.snps";
    GeneratedFiles::WritePhasedPair(kLargePhasedSampleCount, kLargePhasedSnpCount, broadSnps,
                                    broadHaps, oxfordSnps, oxfordHaps);
  }
  ~LargePhasedFiles() {
    for (const std::string* path : {&broadHaps, &broadSnps, &oxfordHaps, &oxfordSnps})
      std::remove(path->c_str());
  }
};

// Called just by the two large benchmarks, so a run that filters them out does not write these
// files.
const LargePhasedFiles& LargeFiles() {
  static const LargePhasedFiles files;
  return files;
}

// Argument 1 reads in one pass: no file is large enough for chunks.
class ReadingMode {
 public:
  // The settings are shared by the whole program. This copy is taken before the change below, and
  // the destructor puts it back; otherwise a one-pass run would leave later benchmarks without
  // chunks.
  explicit ReadingMode(benchmark::State& state) : saved_(orvsnp::fast::ChunkedReadSettings()) {
    if (state.range(0) == 1)
      orvsnp::fast::ChunkedReadSettings().minimumFileBytes = std::numeric_limits<std::size_t>::max();
    state.SetLabel(state.range(0) == 1 ? "one pass" : "chunks");
  }
  ~ReadingMode() { orvsnp::fast::ChunkedReadSettings() = saved_; }

 private:
  const orvsnp::fast::CChunkedReadSettings saved_;
};

// Called after the timing loop, so finding the size is not timed. Each iteration counts as one
// reading of the whole file, and fileMB is in units of a million bytes.
void ReportBytes(benchmark::State& state, const std::string& path) {
  const long bytes = FileBytes(path);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["fileMB"] = static_cast<double>(bytes) / 1e6;
}

void BM_PedFast(benchmark::State& state) {
  // The first call may write all the files, so it stands before the loop, where nothing is timed.
  const GeneratedFiles& files = Files();
  const ReadingMode mode(state);
  orvsnp::CSnpPanel panel;
  panel.ReadInfoFile(files.info, "NA");
  for (auto _ : state) {
    // A false return means the fast reader did not take the file; the run is then reported as an
    // error and not as a speed.
    if (!orvsnp::linkage::ReadPedFileFast(panel, files.ped)) state.SkipWithError("not plain");
    benchmark::DoNotOptimize(panel.snp.data());
  }
  ReportBytes(state, files.ped);
}
BENCHMARK(BM_PedFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PedStream(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  panel.ReadInfoFile(files.info, "NA");
  for (auto _ : state) {
    orvsnp::linkage::ReadPedFileStream(panel, files.ped);
    benchmark::DoNotOptimize(panel.snp.data());
  }
  ReportBytes(state, files.ped);
}
// The fixed count makes a single reading, without the repeats the library would otherwise use to
// settle on an iteration count.
BENCHMARK(BM_PedStream)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InfoFast(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  for (auto _ : state) {
    // This reads the 250000-line file, not the 10000-line one that belongs to the .ped data, so
    // there is more to time.
    if (!orvsnp::linkage::ReadInfoFileFast(panel, files.longInfo, "NA"))
      state.SkipWithError("not plain");
    benchmark::DoNotOptimize(panel.snp.data());
  }
  ReportBytes(state, files.longInfo);
}
BENCHMARK(BM_InfoFast)->Unit(benchmark::kMillisecond);

void BM_InfoStream(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  for (auto _ : state) {
    orvsnp::linkage::ReadInfoFileStream(panel, files.longInfo, "NA");
    benchmark::DoNotOptimize(panel.snp.data());
  }
  ReportBytes(state, files.longInfo);
}
BENCHMARK(BM_InfoStream)->Unit(benchmark::kMillisecond)->Iterations(1);

// The chunks take only records without haplotypes: every reading starts
// from the records as the SNP file gives them, their haps emptied untimed.
void ReadHaplotypesFast(benchmark::State& state, orvsnp::CSnpPanel& panel,
                        const std::string& hapsFile,
                        bool (*reading)(orvsnp::CSnpPanel&, const std::string&)) {
  // The mode has to outlive the loop, as its destructor restores the chunk settings.
  const ReadingMode mode(state);
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration has filled these haps, so they are emptied before each reading and
    // not just once.
    for (orvsnp::HaplotypeData& record : panel.haplo) record.haps.clear();
    state.ResumeTiming();
    if (!reading(panel, hapsFile)) state.SkipWithError("not plain");
    benchmark::DoNotOptimize(panel.haplo.data());
  }
  ReportBytes(state, hapsFile);
}

void BM_BroadFast(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  // The SNP file supplies the records that the haplotype reader fills, so it is read first,
  // outside the timing.
  panel.ReadBroadInfoFile(files.broadSnps);
  ReadHaplotypesFast(state, panel, files.broadHaps, orvsnp::phased::ReadBroadPedFileFast);
}
BENCHMARK(BM_BroadFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LargeBroadFast(benchmark::State& state) {
  const LargePhasedFiles& files = LargeFiles();
  orvsnp::CSnpPanel panel;
  panel.ReadBroadInfoFile(files.broadSnps);
  ReadHaplotypesFast(state, panel, files.broadHaps, orvsnp::phased::ReadBroadPedFileFast);
}
BENCHMARK(BM_LargeBroadFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BroadStream(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  panel.ReadBroadInfoFile(files.broadSnps);
  for (auto _ : state) {
    orvsnp::phased::ReadBroadPedFileStream(panel, files.broadHaps);
    benchmark::DoNotOptimize(panel.haplo.data());
  }
  ReportBytes(state, files.broadHaps);
}
// Nothing in this benchmark empties the haps between readings. With one iteration, the reading
// starts from the records as the SNP file gave them.
BENCHMARK(BM_BroadStream)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BroadInfoFast(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  for (auto _ : state) {
    // One panel serves all iterations, so readings after the first start from a panel that already
    // holds records.
    if (!orvsnp::phased::ReadBroadInfoFileFast(panel, files.broadSnps))
      state.SkipWithError("not plain");
    benchmark::DoNotOptimize(panel.haplo.data());
  }
  ReportBytes(state, files.broadSnps);
}
BENCHMARK(BM_BroadInfoFast)->Unit(benchmark::kMillisecond);

void BM_BroadInfoStream(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  for (auto _ : state) {
    orvsnp::phased::ReadBroadInfoFileStream(panel, files.broadSnps);
    benchmark::DoNotOptimize(panel.haplo.data());
  }
  ReportBytes(state, files.broadSnps);
}
BENCHMARK(BM_BroadInfoStream)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OxfordFast(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  // The records come from the Oxford SNP file, written with the same SNP count as the haplotype
  // lines.
  panel.ReadOxfordInfoFile(files.oxfordSnps);
  ReadHaplotypesFast(state, panel, files.oxfordHaps, orvsnp::phased::ReadOxfordPedFileFast);
}
BENCHMARK(BM_OxfordFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LargeOxfordFast(benchmark::State& state) {
  const LargePhasedFiles& files = LargeFiles();
  orvsnp::CSnpPanel panel;
  panel.ReadOxfordInfoFile(files.oxfordSnps);
  ReadHaplotypesFast(state, panel, files.oxfordHaps, orvsnp::phased::ReadOxfordPedFileFast);
}
BENCHMARK(BM_LargeOxfordFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OxfordStream(benchmark::State& state) {
  const GeneratedFiles& files = Files();
  orvsnp::CSnpPanel panel;
  panel.ReadOxfordInfoFile(files.oxfordSnps);
  for (auto _ : state) {
    orvsnp::phased::ReadOxfordPedFileStream(panel, files.oxfordHaps);
    benchmark::DoNotOptimize(panel.haplo.data());
  }
  ReportBytes(state, files.oxfordHaps);
}
// One iteration again, for the same reason as in BM_BroadStream: the haps are not emptied between
// readings.
BENCHMARK(BM_OxfordStream)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
