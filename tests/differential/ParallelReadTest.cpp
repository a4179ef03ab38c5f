// The readings of large files by chunks in parallel against the one-pass
// readings and the stream readings. The "large file" size is lowered so that
// small random files split into 2 to 13 chunks: on well-formed files of one
// record (or chromosome) per line the chunks take the file and give the
// panel the other readings give; on damaged files (damage in one chunk or in
// several, blank lines, records split over lines or sharing one, lines cut at
// chunk boundaries, CRLF, no final line feed, NUL and other odd bytes) every
// reading gives the same panel and the same failure, field by field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "SnpData/bytes/ChunkedParse.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/readers/PhasedPanelFiles.h"
#include "SnpData/SnpData.h"

namespace {

using orvsnp::CFailure;
using orvsnp::CSnpPanel;
using reader_tests::DumpPanel;
using reader_tests::Draws;
using reader_tests::Escaped;
using reader_tests::FileScratch;
using reader_tests::Outcome;

// Sets how files are split while it lives: chunkCount chunks for every file
// (0: one per worker), or no chunks at all.
class ChunkSetting {
 public:
  explicit ChunkSetting(std::size_t chunkCount, bool chunked = true)
      : saved_(orvsnp::fast::ChunkedReadSettings()) {
    orvsnp::fast::CChunkedReadSettings& settings = orvsnp::fast::ChunkedReadSettings();
    settings.minimumFileBytes = chunked ? 0 : std::numeric_limits<std::size_t>::max();
    settings.minimumChunkBytes = 1;
    settings.chunkCount = chunkCount;
  }
  ~ChunkSetting() { orvsnp::fast::ChunkedReadSettings() = saved_; }
  ChunkSetting(const ChunkSetting&) = delete;
  ChunkSetting& operator=(const ChunkSetting&) = delete;

 private:
  const orvsnp::fast::CChunkedReadSettings saved_;
};



// ---------------------------------------------------------------------------
// Random files of one record or chromosome per line
// ---------------------------------------------------------------------------

std::string Blank(Draws& draws) {
  // A carriage return alone ends a line, so it is no blank within one.
  static const char* const rare[] = {"\t", "  ", " \t ", "\v", "\f"};
  return draws.Chance(85) ? " " : draws.Pick(rare);
}

// The end of a line: mostly none but the line feed, now and then blanks
// before it.
std::string LineEnd(Draws& draws, bool crlf) {
  std::string end = draws.Chance(10) ? Blank(draws) : std::string();
  return end + (crlf ? "\r\n" : "\n");
}

// Drops the last line end now and then.
std::string FileEnd(Draws& draws, std::string text) {
  if (draws.Chance(25))
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string AlleleCode(Draws& draws) {
  if (draws.Chance(94)) return std::to_string(draws.Below(5));
  return draws.Pick({"258", "65535", "007", "10", "256", "99"});
}

std::string InfoText(int snpCount) {
  std::string text;
  for (int k = 0; k < snpCount; ++k)
    text += "rs" + std::to_string(k) + " " + std::to_string(1000 + 10 * k) + "\n";
  return text;
}

std::string PedText(Draws& draws, int snpCount, int sampleCount) {
  const bool crlf = draws.Chance(20);
  std::string text;
  for (int i = 0; i < sampleCount; ++i) {
    // Few ids, so that keys repeat now and then, within a chunk and across.
    std::string line = "F" + std::to_string(draws.Below(4)) + Blank(draws) + "I" +
                       std::to_string(draws.Below(30)) + Blank(draws) +
                       (draws.Chance(50) ? "0" : "I" + std::to_string(draws.Below(7))) + " 0 " +
                       draws.Pick({"1", "2", "M", "other"}) + Blank(draws) +
                       draws.Pick({"1", "2", "-9", "0"});
    for (int k = 0; k < 2 * snpCount; ++k) line += Blank(draws) + AlleleCode(draws);
    text += (draws.Chance(5) ? Blank(draws) : std::string()) + line + LineEnd(draws, crlf);
  }
  return FileEnd(draws, text);
}

std::string AlleleRun(Draws& draws, int count, const char* alphabet, int letters) {
  const int style = draws.Below(3);
  std::string text;
  for (int k = 0; k < count; ++k) {
    if (k > 0 && style == 0) text += " ";
    if (k > 0 && style == 1) text += Blank(draws);
    text += alphabet[draws.Below(letters)];
  }
  return text;
}

std::string BroadSnpText(int snpCount) {
  std::string text;
  for (int k = 0; k < snpCount; ++k)
    text += "rs" + std::to_string(k) + " " + std::to_string(1000 + 10 * k) + " 1 1\n";
  return text;
}

std::string OxfordSnpText(int snpCount) {
  std::string text = "pos 0 1\n";
  for (int k = 0; k < snpCount; ++k) text += std::to_string(1000 + 10 * k) + " A G\n";
  return text;
}

// A last line past the samples' lines (an odd line count) is never read.
std::string OddLastLine(Draws& draws) {
  return draws.Pick({"junk", "", "\x01\xff", "NA 1 2 3 4 5 6 7 8 9 10 11 12", "-1"});
}

std::string BroadText(Draws& draws, int snpCount, int sampleCount) {
  const bool crlf = draws.Chance(20);
  std::string text;
  for (int line = 0; line < 2 * sampleCount; ++line)
    text += "NA" + std::to_string(line / 2) + Blank(draws) + draws.Pick({"T", "U"}) +
            Blank(draws) + AlleleRun(draws, snpCount, "ACGTh", 5) + LineEnd(draws, crlf);
  if (draws.Chance(15)) text += OddLastLine(draws) + (draws.Chance(50) ? "\n" : "");
  return FileEnd(draws, text);
}

std::string OxfordText(Draws& draws, int snpCount, int sampleCount) {
  const bool crlf = draws.Chance(20);
  std::string text;
  for (int line = 0; line < 2 * sampleCount; ++line)
    text += AlleleRun(draws, snpCount, "01", 2) + LineEnd(draws, crlf);
  if (draws.Chance(15)) text += OddLastLine(draws) + (draws.Chance(50) ? "\n" : "");
  return FileEnd(draws, text);
}

// ---------------------------------------------------------------------------
// Damage, aimed at lines and at the places where chunks meet
// ---------------------------------------------------------------------------

std::vector<std::size_t> LineStarts(const std::string& text) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
  return starts;
}

// A place in the text: anywhere, or at, just before or just after a line
// start (where chunks begin).
std::size_t Place(Draws& draws, const std::string& text) {
  if (text.empty()) return 0;
  if (draws.Chance(50)) return static_cast<std::size_t>(draws.Below(static_cast<int>(text.size())));
  const std::vector<std::size_t> starts = LineStarts(text);
  std::size_t at = starts[static_cast<std::size_t>(draws.Below(static_cast<int>(starts.size())))];
  if (draws.Chance(30) && at > 0) --at;
  if (draws.Chance(30) && at + 1 < text.size()) ++at;
  return at;
}

const char* const ODD_ITEMS[] = {"-1", "+3", "65536", "abc", "1e5", "0x10", "-9", "12abc",
                                 "h",  "0",  "1",     "\xff", "\x7f", "\x1c", "99999999999"};

std::string DamagedOnce(Draws& draws, std::string text) {
  const std::size_t at = Place(draws, text);
  switch (draws.Below(10)) {
    case 0:  // cut short
      text.resize(at);
      break;
    case 1:  // bytes lost
      text.erase(at, static_cast<std::size_t>(1 + draws.Below(6)));
      break;
    case 2: {  // an odd item added
      const std::string item = draws.Pick(ODD_ITEMS);
      text.insert(at, draws.Chance(70) ? " " + item + " " : item);
      break;
    }
    case 3:  // a byte changed
      if (at < text.size()) text[at] = static_cast<char>(draws.Below(256));
      break;
    case 4:  // a line break or blank line added
      text.insert(at, draws.Pick({"\n", "\r\n", "\n\n", " \n", "\r", "\n \t\n"}));
      break;
    case 5:  // bytes doubled
      text.insert(at, text.substr(at, static_cast<std::size_t>(1 + draws.Below(10))));
      break;
    case 6:  // a NUL byte
      text.insert(at, std::string(1, '\0'));
      break;
    case 7: {  // a line end lost: two records on one line
      const std::size_t feed = text.find('\n', at);
      if (feed != std::string::npos) text[feed] = ' ';
      break;
    }
    case 8: {  // a whole line lost or doubled
      const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
      const std::size_t feed = text.find('\n', start);
      const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
      if (draws.Chance(50))
        text.erase(start, end - start);
      else
        text.insert(start, text.substr(start, end - start));
      break;
    }
    default:  // the end of the file changed
      if (!text.empty() && text.back() == '\n')
        text.pop_back();
      else
        text += draws.Pick({"\n\n", "\n \n", "\r\n\r\n"});
      break;
  }
  return text;
}

// One to three damages; two of them often in different halves of the file,
// hence in different chunks.
std::string Damaged(Draws& draws, std::string text) {
  const int damages = 1 + draws.Below(3);
  for (int d = 0; d < damages; ++d) text = DamagedOnce(draws, text);
  return text;
}

// ---------------------------------------------------------------------------
// The differential runs
// ---------------------------------------------------------------------------

const std::size_t CHUNK_COUNTS[] = {2, 3, 4, 7, 13};

struct HapsForms {
  std::function<void(CSnpPanel&, const std::string&)> program;
  std::function<void(CSnpPanel&, const std::string&)> stream;
};

// Reads the file in one pass and by every count of chunks: the program's
// reading must give the stream reading's outcome each time. Returns how many
// of the chunked readings the chunks took.
int CheckChunkedReadings(const std::function<void(CSnpPanel&, const std::string&)>& program,
                         const std::function<void(CSnpPanel&, const std::string&)>& stream,
                         const CSnpPanel& start, const std::string& path, const std::string& text) {
  const std::string byStream = Outcome(start, [&](CSnpPanel& p) { stream(p, path); });
  {
    const ChunkSetting onePass(0, false);
    EXPECT_EQ(Outcome(start, [&](CSnpPanel& p) { program(p, path); }), byStream)
        << "one pass, file: \"" << Escaped(text) << "\"";
  }
  int taken = 0;
  for (std::size_t chunkCount : CHUNK_COUNTS) {
    const ChunkSetting chunks(chunkCount);
    const std::size_t before = orvsnp::fast::ChunkedReadCount();
    const std::string byChunks = Outcome(start, [&](CSnpPanel& p) { program(p, path); });
    taken += orvsnp::fast::ChunkedReadCount() != before ? 1 : 0;
    EXPECT_EQ(byChunks, byStream) << chunkCount << " chunks, file: \"" << Escaped(text) << "\"";
    if (byChunks != byStream) break;
  }
  return taken;
}

const int WELL_FORMED_CASES = 150;
const int DAMAGED_CASES = 600;
const int CHUNK_COUNT_KINDS = static_cast<int>(sizeof CHUNK_COUNTS / sizeof CHUNK_COUNTS[0]);
// Lines of about the same length, at least twice as many as the largest
// chunk count: every count of chunks splits the file. Fewer lines may make
// one chunk only, which is left to the one pass.
const int MANY_LINES = 26;

TEST(ParallelReadDifferential, PedFilesReadByChunksAsInOnePassAndByStreams) {
  FileScratch dir;
  Draws draws(2024);
  const auto program = [](CSnpPanel& p, const std::string& f) { p.ReadPedFile(f); };
  const auto stream = [](CSnpPanel& p, const std::string& f) {
    orvsnp::linkage::ReadPedFileStream(p, f);
  };
  for (int i = 0; i < WELL_FORMED_CASES + DAMAGED_CASES; ++i) {
    const bool damaged = i >= WELL_FORMED_CASES;
    const int snpCount = draws.Chance(5) ? 0 : 1 + draws.Below(12);
    CSnpPanel start;
    if (snpCount > 0) {
      orvsnp::linkage::ReadInfoFileStream(start, dir.Write("p.info", InfoText(snpCount)), "chr7");
    }
    // Now and then the panel already holds samples of an earlier file.
    if (draws.Chance(10))
      orvsnp::linkage::ReadPedFileStream(start, dir.Write("earlier.ped", PedText(draws, snpCount, 3)));
    const int sampleCount = 1 + draws.Below(60);
    std::string text = PedText(draws, snpCount, sampleCount);
    if (damaged) text = Damaged(draws, text);
    const std::string path = dir.Write("p.ped", text);
    const int taken = CheckChunkedReadings(program, stream, start, path, text);
    if (!damaged && sampleCount >= MANY_LINES) {
      EXPECT_EQ(taken, CHUNK_COUNT_KINDS) << "well-formed file: \"" << Escaped(text) << "\"";
    }
  }
}

void RunHapsCases(unsigned seed, bool oxford) {
  FileScratch dir;
  Draws draws(seed);
  const HapsForms forms =
      oxford ? HapsForms{[](CSnpPanel& p, const std::string& f) { p.ReadOxfordPedFile(f); },
                         [](CSnpPanel& p, const std::string& f) {
                           orvsnp::phased::ReadOxfordPedFileStream(p, f);
                         }}
             : HapsForms{[](CSnpPanel& p, const std::string& f) { p.ReadBroadPedFile(f); },
                         [](CSnpPanel& p, const std::string& f) {
                           orvsnp::phased::ReadBroadPedFileStream(p, f);
                         }};
  for (int i = 0; i < WELL_FORMED_CASES + DAMAGED_CASES; ++i) {
    const bool damaged = i >= WELL_FORMED_CASES;
    const int snpCount = 1 + draws.Below(12);
    CSnpPanel start;
    if (oxford)
      orvsnp::phased::ReadOxfordInfoFileStream(start, dir.Write("p.snps", OxfordSnpText(snpCount)));
    else
      orvsnp::phased::ReadBroadInfoFileStream(start, dir.Write("p.snps", BroadSnpText(snpCount)));
    // Now and then the records already hold the haplotypes of an earlier
    // file, which the reading keeps where it does not reach.
    const bool earlier = draws.Chance(10);
    if (earlier) {
      const std::string path = dir.Write(
          "earlier.haps", oxford ? OxfordText(draws, snpCount, 40) : BroadText(draws, snpCount, 40));
      forms.stream(start, path);
    }
    const int sampleCount = 1 + draws.Below(30);
    std::string text =
        oxford ? OxfordText(draws, snpCount, sampleCount) : BroadText(draws, snpCount, sampleCount);
    if (damaged) text = Damaged(draws, text);
    const std::string path = dir.Write("p.haps", text);
    const int taken = CheckChunkedReadings(forms.program, forms.stream, start, path, text);
    if (!damaged && 2 * sampleCount >= MANY_LINES) {
      // The chunks leave records that hold haplotypes to the one pass.
      EXPECT_EQ(taken, earlier ? 0 : CHUNK_COUNT_KINDS)
          << "well-formed file: \"" << Escaped(text) << "\"";
    }
  }
}

TEST(ParallelReadDifferential, BroadHaplotypeFilesReadByChunksAsInOnePassAndByStreams) {
  RunHapsCases(3033, false);
}

TEST(ParallelReadDifferential, OxfordHaplotypeFilesReadByChunksAsInOnePassAndByStreams) {
  RunHapsCases(4044, true);
}

// ---------------------------------------------------------------------------
// Chosen cases
// ---------------------------------------------------------------------------

// Forty plain records of two SNPs, line i holding sample Ii.
std::string PlainPed(const std::string& eol = "\n") {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "F I" + std::to_string(i) + " 0 0 1 1 " + std::to_string(1 + i % 2) + " 2 3 " +
            std::to_string(3 + i % 2) + eol;
  return text;
}

// Replaces line `line` (from 0) of text.
std::string WithLine(const std::string& text, int line, const std::string& replacement) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', start);
  return text.substr(0, start) + replacement + text.substr(end);
}

struct PedCase {
  const char* reason;
  std::string text;
  bool taken;  // by the chunks
};

TEST(ParallelReadCases, PedFilesOfChosenShapesReadAsByStreams) {
  const std::string plain = PlainPed();
  std::string noFinalFeed = plain;
  noFinalFeed.pop_back();
  const PedCase cases[] = {
      {"plain records", plain, true},
      {"CRLF line ends", PlainPed("\r\n"), true},
      {"no final line feed", noFinalFeed, true},
      {"a blank line at the end", plain + "\n", false},
      {"a blank line within", WithLine(plain, 20, "F I20 0 0 1 1 1 2 3 3\n"), false},
      {"a record over two lines", WithLine(plain, 17, "F I17 0 0 1 1 2 2\n3 4"), false},
      {"two records on one line",
       WithLine(plain, 25, "F I25 0 0 1 1 2 2 3 4 F X 0 0 1 1 1 1 1 1"), false},
      {"a code missing early and one missing late (the early one fails)",
       WithLine(WithLine(plain, 3, "F I3 0 0 1 1 2 2 3"), 36, "F I36 0 0 1 1 2 2 3"), false},
      {"a negative code early and a NUL byte late",
       WithLine(WithLine(plain, 5, "F I5 0 0 1 1 2 -2 3 3"), 33,
                std::string("F I33 0 0 1 1 2 2 3 \0", 21)),
       false},
      {"a code too large in the last record", WithLine(plain, 39, "F I39 0 0 1 1 1 2 3 65536"),
       false},
      {"a record cut within its pedigree items at the end", plain + "F J 0", false},
      {"a repeated key in the last chunk keeps the first sample",
       WithLine(plain, 38, "F I0 0 0 2 2 4 4 4 4"), true},
  };
  FileScratch dir;
  CSnpPanel start;
  orvsnp::linkage::ReadInfoFileStream(start, dir.Write("p.info", InfoText(2)), "chr7");
  const auto program = [](CSnpPanel& p, const std::string& f) { p.ReadPedFile(f); };
  const auto stream = [](CSnpPanel& p, const std::string& f) {
    orvsnp::linkage::ReadPedFileStream(p, f);
  };
  for (const PedCase& c : cases) {
    const std::string path = dir.Write("p.ped", c.text);
    EXPECT_EQ(CheckChunkedReadings(program, stream, start, path, c.text),
              c.taken ? CHUNK_COUNT_KINDS : 0)
        << c.reason;
  }
}

TEST(ParallelReadCases, ChunksAcrossEveryLineBoundaryReadAsByStreams) {
  // A boundary placed at every line in turn: a failure in the first line of
  // a chunk, in its last line, and in the line before a chunk.
  const std::string plain = PlainPed();
  FileScratch dir;
  CSnpPanel start;
  orvsnp::linkage::ReadInfoFileStream(start, dir.Write("p.info", InfoText(2)), "chr7");
  for (int line = 0; line < 40; ++line) {
    const std::string text = WithLine(plain, line, "F I 0 0 1 1 1 2 x 3");
    const std::string path = dir.Write("p.ped", text);
    const std::string byStream =
        Outcome(start, [&](CSnpPanel& p) { orvsnp::linkage::ReadPedFileStream(p, path); });
    for (std::size_t chunkCount = 2; chunkCount <= 41; chunkCount += 3) {
      const ChunkSetting chunks(chunkCount);
      EXPECT_EQ(Outcome(start, [&](CSnpPanel& p) { p.ReadPedFile(path); }), byStream)
          << "damage in line " << line << ", " << chunkCount << " chunks";
    }
  }
}

TEST(ParallelReadCases, HaplotypeFilesOfChosenShapesReadAsByStreams) {
  std::string broad, oxford;
  for (int line = 0; line < 30; ++line) {
    broad += "NA" + std::to_string(line / 2) + " T " + (line % 3 ? "A C h" : "G T A") + "\n";
    oxford += line % 3 ? "0 1 1\n" : "1 0 0\n";
  }
  struct HapsCase {
    const char* reason;
    bool oxford;
    std::string text;
    bool taken;
  };
  const HapsCase cases[] = {
      {"plain Broad file", false, broad, true},
      {"an odd last line is not read", false, broad + "junk\n", true},
      {"an odd last line of blanks", false, broad + " \n", true},
      {"a blank line at the end", false, broad + "\n\n", false},
      {"a Broad line short of an allele", false, WithLine(broad, 11, "NA5 T A C"), false},
      {"a Broad line short early and a NUL late", false,
       WithLine(WithLine(broad, 4, "NA2 T A"), 26, std::string("NA13 T A \0 C", 12)), false},
      {"the second label missing at the end", false, broad.substr(0, broad.rfind("NA")) + "\n", false},
      {"plain Oxford file", true, oxford, true},
      {"an Oxford line glued", true, WithLine(oxford, 8, "011"), true},
      {"an Oxford file one allele short", true, oxford.substr(0, oxford.size() - 2), false},
      {"an Oxford line with an extra allele", true, WithLine(oxford, 20, "0 1 1 1"), false},
      {"Oxford CRLF and no final line feed", true,
       WithLine(oxford, 3, "0 1 1\r").substr(0, oxford.size()), true},
  };
  FileScratch dir;
  for (const HapsCase& c : cases) {
    CSnpPanel start;
    std::function<void(CSnpPanel&, const std::string&)> program, stream;
    if (c.oxford) {
      orvsnp::phased::ReadOxfordInfoFileStream(start, dir.Write("p.snps", OxfordSnpText(3)));
      program = [](CSnpPanel& p, const std::string& f) { p.ReadOxfordPedFile(f); };
      stream = [](CSnpPanel& p, const std::string& f) {
        orvsnp::phased::ReadOxfordPedFileStream(p, f);
      };
    } else {
      orvsnp::phased::ReadBroadInfoFileStream(start, dir.Write("p.snps", BroadSnpText(3)));
      program = [](CSnpPanel& p, const std::string& f) { p.ReadBroadPedFile(f); };
      stream = [](CSnpPanel& p, const std::string& f) {
        orvsnp::phased::ReadBroadPedFileStream(p, f);
      };
    }
    const std::string path = dir.Write("p.haps", c.text);
    EXPECT_EQ(CheckChunkedReadings(program, stream, start, path, c.text),
              c.taken ? CHUNK_COUNT_KINDS : 0)
        << c.reason;
  }
}

// Whole panels through CSnpPanel::Read, BroadRead and OxfordRead, by
// chunks and in one pass.
TEST(ParallelReadCases, WholePanelsReadAlikeByChunksAndInOnePass) {
  FileScratch dir;
  Draws draws(77);
  const std::string info = dir.Write("p.info", InfoText(9));
  const std::string ped = dir.Write("p.ped", PedText(draws, 9, 50));
  const std::string broadSnps = dir.Write("b.snps", BroadSnpText(9));
  const std::string broadHaps = dir.Write("b.haps", BroadText(draws, 9, 25));
  const std::string oxfordSnps = dir.Write("o.snps", OxfordSnpText(9));
  const std::string oxfordHaps = dir.Write("o.haps", OxfordText(draws, 9, 25));
  const std::function<void(CSnpPanel&)> readings[] = {
      [&](CSnpPanel& p) { p.Read(ped, info, "chr7"); },
      [&](CSnpPanel& p) { p.BroadRead(broadHaps, broadSnps); },
      [&](CSnpPanel& p) { p.OxfordRead(oxfordHaps, oxfordSnps); }};
  for (const auto& reading : readings) {
    std::string onePass;
    {
      const ChunkSetting setting(0, false);
      onePass = Outcome(CSnpPanel(), reading);
    }
    const ChunkSetting setting(5);
    const std::size_t before = orvsnp::fast::ChunkedReadCount();
    EXPECT_EQ(Outcome(CSnpPanel(), reading), onePass);
    EXPECT_EQ(orvsnp::fast::ChunkedReadCount(), before + 1);
  }
}

TEST(ParallelReadCases, SmallFilesStayWithTheOnePassByDefault) {
  FileScratch dir;
  Draws draws(88);
  CSnpPanel panel;
  orvsnp::linkage::ReadInfoFileStream(panel, dir.Write("p.info", InfoText(4)), "chr7");
  const std::string ped = dir.Write("p.ped", PedText(draws, 4, 200));
  const std::size_t before = orvsnp::fast::ChunkedReadCount();
  panel.ReadPedFile(ped);
  EXPECT_EQ(orvsnp::fast::ChunkedReadCount(), before);
  EXPECT_EQ(panel.sample.empty(), false);
}

}  // namespace
