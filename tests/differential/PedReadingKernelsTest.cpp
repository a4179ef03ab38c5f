// Whole linkage readings (.info and .ped, alleles derived, SNPs sorted) at
// every kernel level this CPU runs, in one pass and by chunks (down to one
// record per chunk), as CSnpPanel::Read and as the packing runs read (into
// read calls, unpacked here), against the reference: the stream readings and
// the call walk of CountAlleles. Records are long enough for every vector step
// of the code scan and the allele counts, and broken by what ends a step:
// numbers of several digits, codes above 9 and above 255, no-calls and half
// calls, third alleles, tabs, runs of blanks, CR LF, records cut short or
// made long, records split over lines, blank lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "SnpData/bytes/ChunkedParse.h"
#include "SnpData/bytes/SpacedDigits.h"
#include "SnpData/cpu/KernelChoice.h"
#include "SnpData/ld/ReadCalls.h"
#include "SnpData/readers/CallsReading.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/records/AlleleCount.h"
#include "SnpData/records/GenotypeAlleles.h"
#include "SnpData/SnpData.h"

namespace {

using orvsnp::CFailure;
using orvsnp::CSnpPanel;
using orvsnp::KernelLevel;
using reader_tests::Draws;
using reader_tests::Escaped;
using reader_tests::FileScratch;
using reader_tests::Outcome;

// The reference reading of a pair: stream readings, then each SNP's alleles
// by CountAlleles in order, the failure naming the file and the SNP as the
// reader's does, then the sort.
void ReferenceRead(CSnpPanel& panel, const std::string& ped, const std::string& info) {
  orvsnp::linkage::ReadInfoFileStream(panel, info, "NA");
  orvsnp::linkage::ReadPedFileStream(panel, ped);
  for (orvsnp::CSnpData& snp : panel.snp) {
    try {
      snp.maf = orvsnp::CountAlleles(snp.geno, orvsnp::NUCLEOTIDE_N, snp.allele1, snp.allele2);
    } catch (const CFailure& failure) {
      throw CFailure(std::string(failure.what()) + ped + ": SNP " + snp.snpID +
                     " shows more than two different alleles");
    }
  }
  std::stable_sort(panel.snp.begin(), panel.snp.end(), orvsnp::CSnpLess());
}

// The reading of the packing runs, every SNP's calls unpacked into its
// genotypes (also when the reading fails); counts the panels read as calls.
void ReadAsCallsAndUnpack(CSnpPanel& panel, const std::string& ped, const std::string& info,
                          int& heldAsCalls) {
  auto unpack = [&] {
    bool calls = false;
    for (orvsnp::CSnpData& snp : panel.snp) {
      calls = calls || snp.calls.recordCount != 0;
      if (snp.calls.recordCount != 0) orvsnp::UnpackCalls(snp);
    }
    heldAsCalls += calls;
  };
  try {
    orvsnp::ReadPanelAsCalls(panel, ped, info);
  } catch (...) {
    unpack();
    throw;
  }
  unpack();
}

// Holds both reading kernels to one level while it lives.
class LevelHeld {
 public:
  explicit LevelHeld(KernelLevel level)
      : scan_(orvsnp::fast::SetCodeScanLevel(level)), count_(orvsnp::SetAlleleCountLevel(level)) {}
  ~LevelHeld() {
    orvsnp::fast::SetCodeScanLevel(scan_);
    orvsnp::SetAlleleCountLevel(count_);
  }

 private:
  const KernelLevel scan_;
  const KernelLevel count_;
};

// Chunked reading of every file with chunkCount chunks while it lives;
// 0 reads in one pass.
class ChunksHeld {
 public:
  explicit ChunksHeld(std::size_t chunkCount) : saved_(orvsnp::fast::ChunkedReadSettings()) {
    orvsnp::fast::CChunkedReadSettings& settings = orvsnp::fast::ChunkedReadSettings();
    settings.minimumFileBytes = chunkCount == 0 ? std::numeric_limits<std::size_t>::max() : 0;
    settings.minimumChunkBytes = 1;
    settings.chunkCount = chunkCount;
  }
  ~ChunksHeld() { orvsnp::fast::ChunkedReadSettings() = saved_; }

 private:
  const orvsnp::fast::CChunkedReadSettings saved_;
};

std::string Info(Draws& draws, int snpCount) {
  std::string text;
  for (int k = 0; k < snpCount; ++k)
    text += "rs" + std::to_string(k) + "\t" + std::to_string(1000 + draws.Below(5) * 100 + k % 3) +
            "\n";
  return text;
}

// A record's codes: per SNP two codes over the SNP's two alleles, with the
// breaks drawn at the file's rate.
std::string Codes(Draws& draws, int snpCount, int breakPercent) {
  std::string text;
  for (int k = 0; k < snpCount; ++k) {
    const char major = static_cast<char>('1' + k % 4);
    const char minor = static_cast<char>('1' + (k + 1 + k / 4) % 4);
    for (int side = 0; side < 2; ++side) {
      std::string blank = " ";
      std::string code(1, draws.Chance(25) ? minor : major);
      if (draws.Chance(breakPercent)) {
        switch (draws.Below(9)) {
          case 0: blank = "\t"; break;
          case 1: blank = "  "; break;
          case 2: code = "0"; break;
          case 3: code = draws.Pick({"10", "007", "65535", "258", "256", "0000000000001"}); break;
          case 4: code = "9"; break;  // a third allele
          case 5: blank = " \t "; break;
          case 6: code = std::string(1, major) + "0"; break;
          case 7: code = "00" + std::string(1, major); break;
          default: code = "0"; blank = "   "; break;
        }
      }
      text += blank + code;
    }
  }
  return text;
}

std::string Ped(Draws& draws, int snpCount, int sampleCount, bool damaged) {
  const int breakPercent = draws.Chance(40) ? 0 : 1 + draws.Below(4);
  const bool crlf = draws.Chance(20);
  std::string text;
  for (int i = 0; i < sampleCount; ++i) {
    text += "F" + std::to_string(i) + " I" + std::to_string(i) + " 0 0 1 -9";
    int codes = snpCount;
    if (damaged && draws.Chance(10)) codes += draws.Chance(50) ? -1 - draws.Below(3) : 1;
    text += Codes(draws, std::max(codes, 0), breakPercent);
    if (damaged && draws.Chance(5)) text += " 1";  // half a SNP more
    if (damaged && draws.Chance(5)) text += "\n";  // a blank line or a split record
    if (draws.Chance(5)) text += " ";
    // Damage: a record that shares its line with the next, a carriage
    // return that ends a line of its own, a NUL byte.
    if (damaged && i + 1 < sampleCount && draws.Chance(4)) {
      text += " ";
      continue;
    }
    if (damaged && draws.Chance(3)) text += "\r";
    if (damaged && draws.Chance(2)) text += std::string(1, '\0');
    if (i + 1 < sampleCount || draws.Chance(70)) text += crlf ? "\r\n" : "\n";
  }
  return text;
}

TEST(PedReadingKernels, EveryLevelAndChunkingReadsThePanelOfTheStreamReading) {
  FileScratch dir;
  Draws draws(2526);
  const std::size_t chunkings[] = {0, 2, 3, 7};
  int failures = 0;
  int heldAsCalls = 0;
  std::size_t chunkedAsCalls = 0;
  const std::size_t chunkedBefore = orvsnp::fast::ChunkedReadCount();
  for (int trial = 0; trial < 300; ++trial) {
    const bool damaged = trial % 3 == 2;
    const int snpCount = 1 + draws.Below(draws.Chance(50) ? 40 : 160);
    const int sampleCount = 1 + draws.Below(draws.Chance(30) ? 7 : 90);
    const std::string info = dir.Write("p.info", Info(draws, snpCount));
    const std::string pedText = Ped(draws, snpCount, sampleCount, damaged);
    const std::string ped = dir.Write("p.ped", pedText);
    const CSnpPanel empty;
    const std::string expected = Outcome(empty, [&](CSnpPanel& p) { ReferenceRead(p, ped, info); });
    failures += expected.compare(0, 8, "failure:") == 0;
    for (KernelLevel level : orvsnp::KERNEL_LEVELS) {
      if (!orvsnp::CpuRunsLevel(level)) continue;
      const LevelHeld held(level);
      // One record per chunk too, where the records are few.
      for (std::size_t chunks : chunkings) {
        const ChunksHeld chunked(chunks == 7 ? static_cast<std::size_t>(sampleCount) : chunks);
        const std::string got = Outcome(empty, [&](CSnpPanel& p) { p.Read(ped, info); });
        ASSERT_EQ(got, expected) << "level " << orvsnp::KernelLevelName(level) << ", chunks "
                                 << chunks << ", file \"" << Escaped(pedText) << "\"";
        const std::size_t chunkedSoFar = orvsnp::fast::ChunkedReadCount();
        const std::string viaCalls = Outcome(
            empty, [&](CSnpPanel& p) { ReadAsCallsAndUnpack(p, ped, info, heldAsCalls); });
        chunkedAsCalls += orvsnp::fast::ChunkedReadCount() - chunkedSoFar;
        ASSERT_EQ(viaCalls, expected) << "as calls, level " << orvsnp::KernelLevelName(level)
                                      << ", chunks " << chunks << ", file \"" << Escaped(pedText)
                                      << "\"";
      }
    }
  }
  // Failures (third alleles, records cut short) and readings both met, and
  // the chunks took files.
  EXPECT_GT(orvsnp::fast::ChunkedReadCount() - chunkedBefore, 300u);
  EXPECT_GT(heldAsCalls, 100);
  EXPECT_GT(chunkedAsCalls, 100u);
  EXPECT_GT(failures, 30);
  EXPECT_LT(failures, 270);
}

}  // namespace
