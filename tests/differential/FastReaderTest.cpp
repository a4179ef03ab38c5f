// The fast readings of panel files against the stream readings they stand in
// for. On random well-formed files the fast reading takes the file and gives
// the panel the stream reading gives; on random malformed files (cut short,
// tokens lost, doubled or added, odd numbers, signs, letters, NUL and other
// bytes, blank lines, CRLF, ...) the readers give the same panel and the same
// failure as the stream reading alone, field by field and byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "SnpData/bytes/FastTokens.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/readers/PhasedPanelFiles.h"
#include "SnpData/SnpData.h"

namespace {

using orvsnp::CFailure;
using orvsnp::CSnpPanel;
using reader_tests::Bits;
using reader_tests::Draws;
using reader_tests::DumpPanel;
using reader_tests::Escaped;
using reader_tests::FileScratch;
using reader_tests::Hex;
using reader_tests::Outcome;
using reader_tests::Reading;

// One reader in its three forms: as the program calls it (fast reading with
// the stream reading as fallback), the stream reading alone and the fast
// reading alone.
struct ReaderForms {
  // The three functions share one panel and path argument, so CheckReadings can run any of the
  // readers below without knowing which file format it has in hand.
  std::function<void(CSnpPanel&, const std::string&)> program;
  std::function<void(CSnpPanel&, const std::string&)> stream;
  // Returns true when the fast reading took the file. On false the panel it was given is not
  // compared with anything, since the program then falls back on the stream reading.
  std::function<bool(CSnpPanel&, const std::string&)> fast;
};

// All three forms must be given the same chromosome name. It is an argument of the reading and not
// part of the file, so a different name in one form could show up as a difference between panels.
const ReaderForms LINKAGE_INFO = {
    [](CSnpPanel& p, const std::string& f) { p.ReadInfoFile(f, "chr7"); },
    [](CSnpPanel& p, const std::string& f) { orvsnp::linkage::ReadInfoFileStream(p, f, "chr7"); },
    [](CSnpPanel& p, const std::string& f) {
      return orvsnp::linkage::ReadInfoFileFast(p, f, "chr7");
    }};
const ReaderForms LINKAGE_PED = {
    [](CSnpPanel& p, const std::string& f) { p.ReadPedFile(f); },
    [](CSnpPanel& p, const std::string& f) { orvsnp::linkage::ReadPedFileStream(p, f); },
    [](CSnpPanel& p, const std::string& f) { return orvsnp::linkage::ReadPedFileFast(p, f); }};
const ReaderForms BROAD_INFO = {
    [](CSnpPanel& p, const std::string& f) { p.ReadBroadInfoFile(f); },
    [](CSnpPanel& p, const std::string& f) { orvsnp::phased::ReadBroadInfoFileStream(p, f); },
    [](CSnpPanel& p, const std::string& f) { return orvsnp::phased::ReadBroadInfoFileFast(p, f); }};
const ReaderForms BROAD_HAPS = {
    [](CSnpPanel& p, const std::string& f) { p.ReadBroadPedFile(f); },
    [](CSnpPanel& p, const std::string& f) { orvsnp::phased::ReadBroadPedFileStream(p, f); },
    [](CSnpPanel& p, const std::string& f) { return orvsnp::phased::ReadBroadPedFileFast(p, f); }};
const ReaderForms OXFORD_INFO = {
    [](CSnpPanel& p, const std::string& f) { p.ReadOxfordInfoFile(f); },
    [](CSnpPanel& p, const std::string& f) { orvsnp::phased::ReadOxfordInfoFileStream(p, f); },
    [](CSnpPanel& p, const std::string& f) {
      return orvsnp::phased::ReadOxfordInfoFileFast(p, f);
    }};
const ReaderForms OXFORD_HAPS = {
    [](CSnpPanel& p, const std::string& f) { p.ReadOxfordPedFile(f); },
    [](CSnpPanel& p, const std::string& f) { orvsnp::phased::ReadOxfordPedFileStream(p, f); },
    [](CSnpPanel& p, const std::string& f) { return orvsnp::phased::ReadOxfordPedFileFast(p, f); }};

// Reads path from start in all three forms. The program's reading must leave
// what the stream reading leaves; so must the fast reading whenever it takes
// the file. Returns whether the fast reading took it.
bool CheckReadings(const ReaderForms& forms, const CSnpPanel& start, const std::string& path,
                   const std::string& text) {
  // An outcome is one string that stands for either the panel left behind or the failure raised,
  // the latter beginning with "failure: ". Comparing two strings therefore covers both how a
  // reading ended and what it produced. The start panel is const and serves all three readings.
  const std::string byStream = Outcome(start, [&](CSnpPanel& p) { forms.stream(p, path); });
  const std::string byProgram = Outcome(start, [&](CSnpPanel& p) { forms.program(p, path); });
  EXPECT_EQ(byProgram, byStream) << "file: \"" << Escaped(text) << "\"";
  // Set before the reading because a fast reading that throws never reaches the assignment inside
  // the lambda; the file then counts as not taken.
  bool taken = false;
  const std::string byFast = Outcome(start, [&](CSnpPanel& p) { taken = forms.fast(p, path); });
  // What a declining fast reading leaves in its panel is deliberately not compared. A reading that
  // declines too often would pass here, which is why the tests also check the returned value.
  if (taken) {
    EXPECT_EQ(byFast, byStream) << "file taken by the fast reading: \"" << Escaped(text) << "\"";
  }
  return taken;
}


// ---------------------------------------------------------------------------
// Random files
// ---------------------------------------------------------------------------


// Blanks between items of a record: mostly one space, sometimes runs and the
// rarer blanks.
std::string Blank(Draws& draws) {
  // A carriage return alone ends a line, so it is no blank within one.
  static const char* const rare[] = {"\t", "  ", " \t ", "\v", "\f", "\t\t"};
  return draws.Chance(80) ? " " : draws.Pick(rare);
}

// Makes the end of one record in the file's own style. The optional blank line uses the same
// style, so a file from these generators does not mix "\n" and "\r\n" unless Damaged does it
// later.
std::string LineEnd(Draws& draws, bool crlf) {
  std::string end = crlf ? "\r\n" : "\n";
  // Now and then a blank line, empty or holding blanks.
  if (draws.Chance(8))
    end += (draws.Chance(50) ? std::string() : std::string(" \t")) + (crlf ? "\r\n" : "\n");
  return end;
}

// A position as a plain decimal number in its many forms.
std::string PlainPosition(Draws& draws) {
  // Each case is one spelling that number extraction accepts without a sign in front. Signed,
  // overflowing and hexadecimal forms are left to ODD_ITEMS, because a well-formed file must be
  // one that the fast reading takes.
  switch (draws.Below(10)) {
    case 0:
      return draws.Digits(1 + draws.Below(9));
    case 1:
      return "000" + draws.Digits(1 + draws.Below(4));
    case 2:
      return draws.Digits(1 + draws.Below(6)) + "." + draws.Digits(1 + draws.Below(6));
    // The largest value here is 9.999e7, as the fraction has at most three digits and the exponent
    // is at most 7.
    case 3:
      return draws.Digits(1) + "." + draws.Digits(1 + draws.Below(3)) + "e" +
             std::to_string(draws.Below(8));
    case 4:
      // Positive exponents stay small enough to keep positions below 2^53.
      return draws.Digits(1 + draws.Below(3)) + "E" +
             (draws.Chance(50) ? "+" + draws.Digits(1) : "-" + draws.Digits(1 + draws.Below(2)));
    // A number may end in its point, as in "12.", or begin with it, as in the next case's ".5".
    // Both are complete numbers to the stream, so the fast scanning may not ask for digits on both
    // sides.
    case 5:
      return draws.Digits(1 + draws.Below(5)) + ".";
    case 6:
      return "." + draws.Digits(1 + draws.Below(5));
    // A lead digit of 1 to 8 and 14 more digits make 15 digits, at most 899,999,999,999,999. That
    // is well under 2^53 = 9,007,199,254,740,992, and a fraction appended to it cannot carry it
    // over.
    case 7:
      // Long integers, below 2^53 (larger ones are refused).
      return std::to_string(1 + draws.Below(8)) + draws.Digits(14) +
             (draws.Chance(50) ? "." + draws.Digits(1 + draws.Below(12)) : std::string());
    // Zero has many spellings, and an exponent on a zero mantissa must change nothing: "0e5" and
    // "0.000e-3" are both plain 0.
    case 8:
      return draws.Pick({"0", "0.0", "0e5", "000", "0.000e-3"});
    default:
      return std::to_string(1000 + draws.Below(1000000));
  }
}

// Puts blanks only between items, with none before the first or after the last, so the caller
// decides what ends the record. Each gap draws its own blank, and one line can therefore mix
// spaces, tabs and form feeds.
std::string Joined(const std::vector<std::string>& items, Draws& draws) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
    text += (i ? Blank(draws) : std::string()) + items[i];
  return text;
}

// Ends a file: its last line end kept, dropped, or followed by blank lines.
std::string FileEnd(Draws& draws, std::string text, bool crlf) {
  // Of the ten choices, 0 and 1 strip the line end, 2 adds two more and the other seven leave the
  // text alone. Stripping also removes empty lines at the end but stops at a blank: "a 1\n \t\n"
  // becomes "a 1\n \t".
  const int choice = draws.Below(10);
  if (choice < 2) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  } else if (choice == 2) {
    text += crlf ? "\r\n\r\n" : "\n\n";
  }
  return text;
}

// Names come from only 500 values, so a file can hold the same name twice; the readings must then
// agree on duplicates too. The line end style is drawn once for the whole file.
std::string WellFormedInfo(Draws& draws, int snpCount) {
  const bool crlf = draws.Chance(20);
  std::string text;
  for (int k = 0; k < snpCount; ++k)
    text += Joined({"rs" + std::to_string(draws.Below(500)), PlainPosition(draws)}, draws) +
            LineEnd(draws, crlf);
  return FileEnd(draws, text, crlf);
}

// Every code fits in 16 bits, the range the readers accept, so a file stays well formed whichever
// is picked. Among the rarer ones are values too large for a byte, such as 256 and 258, and
// leading zeros: "0000000000001" has 13 digits but is just 1.
std::string AlleleCode(Draws& draws) {
  if (draws.Chance(92)) return std::to_string(draws.Below(5));
  return draws.Pick({"258", "65535", "007", "10", "0000000000001", "256", "99"});
}

// Builds records of six pedigree items followed by two allele codes for each SNP. The snpCount
// must be that of the panel the file is read into, because the readers find a record's end by
// counting items and not by its line end.
std::string WellFormedPed(Draws& draws, int snpCount) {
  const bool crlf = draws.Chance(20);
  const int sampleCount = 1 + draws.Below(8);
  std::string text;
  for (int i = 0; i < sampleCount; ++i) {
    // Few family and individual ids, so that keys repeat now and then.
    std::vector<std::string> items = {"F" + std::to_string(draws.Below(3)),
                                      "I" + std::to_string(draws.Below(7)),
                                      draws.Chance(50) ? "0" : "I" + std::to_string(draws.Below(7)),
                                      draws.Chance(50) ? "0" : "I" + std::to_string(draws.Below(7)),
                                      draws.Pick({"1", "2", "0", "M", "other"}),
                                      draws.Pick({"1", "2", "-9", "0", "-9.5"})};
    // With 3 SNPs this adds 6 codes, so a record has 12 items. With no SNPs it adds none and the
    // record is its six pedigree items alone.
    for (int k = 0; k < 2 * snpCount; ++k) items.push_back(AlleleCode(draws));
    // A record may also be split over two lines, or share its line with the
    // next record.
    if (draws.Chance(5)) {
      // The split lies between 1 and size - 1, so both halves hold at least one item. There are
      // never fewer than six items, which keeps the argument of Below positive.
      const std::size_t split =
          1 + static_cast<std::size_t>(draws.Below(static_cast<int>(items.size()) - 1));
      text += Joined(std::vector<std::string>(items.begin(), items.begin() + split), draws) +
              LineEnd(draws, crlf) +
              Joined(std::vector<std::string>(items.begin() + split, items.end()), draws);
    } else {
      text += Joined(items, draws);
    }
    // A space in place of the line end lets the next record follow on the same line. After the
    // last record it leaves the file ending in a blank, which FileEnd does not strip.
    if (draws.Chance(5))
      text += " ";
    else
      text += LineEnd(draws, crlf);
  }
  return FileEnd(draws, text, crlf);
}

// Each SNP has a name, a position and two flags. The generator reaches the largest accepted values
// but does not pass them, since a file just beyond a limit is one the fast reading must leave to
// the streams.
std::string WellFormedBroadInfo(Draws& draws, int snpCount) {
  const bool crlf = draws.Chance(20);
  std::string text;
  for (int k = 0; k < snpCount; ++k) {
    // The usual position has up to 6 digits and up to 4 more glued on, so 999999 and 9999 give
    // 9,999,999,999, which needs more than 32 bits. The rare one is the largest int64.
    const std::string pos =
        draws.Chance(5) ? std::string("9223372036854775807")
                        : std::to_string(draws.Below(1000000)) + draws.Digits(draws.Below(5));
    // The rare value is the largest int32; one more and the fast reading would decline the file.
    const std::string flag1 =
        draws.Chance(5) ? std::string("2147483647") : std::to_string(draws.Below(2));
    // Leading zeros are part of a plain number: "0007" must read as 7 in both readings.
    const std::string flag2 =
        draws.Chance(5) ? std::string("0007") : std::to_string(draws.Below(2));
    text += Joined({"rs" + std::to_string(k), pos, flag1, flag2}, draws) + LineEnd(draws, crlf);
  }
  return FileEnd(draws, text, crlf);
}

std::string WellFormedOxfordInfo(Draws& draws, int snpCount) {
  const bool crlf = draws.Chance(20);
  // The two allele labels of the header are single characters on purpose. Codes are read character
  // by character, so a label such as "a0" would shift the items that follow, and such a file is
  // left to the streams.
  std::string text =
      Joined({draws.Pick({"pos", "position", "P"}), draws.Pick({"0", "A"}), draws.Pick({"1", "B"})},
             draws) +
      LineEnd(draws, crlf);
  for (int k = 0; k < snpCount; ++k) {
    const std::string pos = std::to_string(draws.Below(100000)) + draws.Digits(draws.Below(4));
    // Two codes may be written together, "AG", or apart, "A G". Both must give the same two codes,
    // since each is one character and blanks between them are skipped.
    const std::string codes =
        draws.Chance(20) ? std::string("AG") : std::string("A") + Blank(draws) + "G";
    text += pos + Blank(draws) + codes + LineEnd(draws, crlf);
  }
  return FileEnd(draws, text, crlf);
}

// One chromosome's alleles, separated by single spaces, by other blanks or
// written together.
std::string AlleleRun(Draws& draws, int count, const char* alphabet) {
  // Style 0 puts single spaces between the alleles, style 1 random blanks and style 2 nothing at
  // all. The style holds for the whole run, so a glued run has no blank anywhere.
  const int style = draws.Below(3);
  const std::size_t letters = std::strlen(alphabet);
  std::string text;
  for (int k = 0; k < count; ++k) {
    if (k > 0 && style == 0) text += " ";
    if (k > 0 && style == 1) text += Blank(draws);
    text += alphabet[draws.Below(static_cast<int>(letters))];
  }
  return text;
}

// Haplotype files have no line-end blank lines of their own: every line
// counts towards the samples. Broad files may end in blank lines, which only
// add a sample that is never reached; Oxford files in one at most.
std::string WellFormedBroadHaps(Draws& draws, int snpCount) {
  // The sample count may be 0, and the text may then be empty. RunHapsCases does not require the
  // fast reading to take such a file.
  const bool crlf = draws.Chance(20);
  const std::string eol = crlf ? "\r\n" : "\n";
  const int sampleCount = draws.Below(6);
  std::string text;
  // Each sample has two lines with the same name, one for each chromosome, and they must be
  // adjacent.
  for (int j = 0; j < sampleCount; ++j)
    for (int c = 0; c < 2; ++c)
      text += "NA" + std::to_string(j) + Blank(draws) + draws.Pick({"T", "U", "X"}) + Blank(draws) +
              AlleleRun(draws, snpCount, "ACGTh") + eol;
  // Either one or two blank lines are added or the last line end is dropped, never both. The drop
  // removes one or two characters depending on the style, and the check for an empty text keeps
  // the size from wrapping below zero.
  if (draws.Chance(15))
    text += draws.Chance(50) ? eol + eol : eol;
  else if (draws.Chance(15) && !text.empty())
    text.resize(text.size() - eol.size());
  return text;
}

std::string WellFormedOxfordHaps(Draws& draws, int snpCount) {
  const bool crlf = draws.Chance(20);
  const std::string eol = crlf ? "\r\n" : "\n";
  const int sampleCount = draws.Below(6);
  std::string text;
  for (int j = 0; j < 2 * sampleCount; ++j) text += AlleleRun(draws, snpCount, "0101") + eol;
  // No more than one blank line may be added. With two, the reading would go on to a further
  // sample and run out of alleles, and the fast reading would not take the file.
  if (draws.Chance(15))
    text += eol;
  else if (draws.Chance(15) && !text.empty())
    text.resize(text.size() - eol.size());
  return text;
}

// Items that the readers' token rules treat unusually, or that only the
// stream reading takes.
const char* const ODD_ITEMS[] = {
    "-1",
    "+3",
    "-0",
    "+1.5",
    "65536",
    "99999999999999999999",
    "9223372036854775808",
    "2147483648",
    "abc",
    "1e",
    "1e+",
    "e5",
    ".",
    "1e400",
    "1e-400",
    "4e-320",
    "0x10",
    "inf",
    "nan",
    "-9",
    "1.2.3",
    "12abc",
    "1,5",
    "-7",
    "h",
    "0",
    "1",
    "\xff",
    "\x7f",
    "\x1c",
    "a\xe9",
    "1234567890123456789012345678901234567890123456789012345678901234567890.5"};

// Applies one to three random damages to a file.
std::string Damaged(Draws& draws, std::string text) {
  // Later damages act on the result of the earlier ones, so a file can be cut and then have the
  // cut end doubled. The result may by chance still be well formed, which is why the tests demand
  // nothing about whether a damaged file is taken.
  const int damages = 1 + draws.Below(3);
  for (int d = 0; d < damages; ++d) {
    // The place may be the very end of the text, where insert, erase and substr are still allowed
    // and insert appends. For an empty text it is 0.
    const std::size_t at =
        text.empty() ? 0 : static_cast<std::size_t>(draws.Below(static_cast<int>(text.size()) + 1));
    switch (draws.Below(8)) {
      case 0:
        text.resize(at);
        break;
      case 1:
        // A count reaching past the end is cut to what is left, so this needs no check of its own.
        text.erase(at, static_cast<std::size_t>(1 + draws.Below(8)));
        break;
      case 2: {
        // The NUL is built by count because a string made from a literal would end at it and come
        // out empty.
        const std::string item =
            draws.Chance(10) ? std::string(1, '\0') : std::string(draws.Pick(ODD_ITEMS));
        // With blanks around it the item becomes a token of its own and shifts those after it.
        // Without them it merges with its surroundings: "-1" put into the middle of "12" gives
        // "1-12".
        text.insert(at, draws.Chance(70) ? " " + item + " " : item);
        break;
      }
      case 3:
        // Any of the 256 byte values may come up, including the one already there. The check is
        // needed because the place can be one past the last character.
        if (at < text.size()) text[at] = static_cast<char>(draws.Below(256));
        break;
      case 4:
        text.insert(at, draws.Pick({" ", "\n", "\r\n", "\n\n", "\t", "\r"}));
        break;
      case 5:
        // Doubles up to 12 bytes in place. The piece is copied out before it is inserted, so the
        // text does not change under its own source.
        text.insert(at, text.substr(at, static_cast<std::size_t>(1 + draws.Below(12))));
        break;
      case 6:
        text.insert(at, std::string(1, '\0'));
        break;
      default:
        // Dropping only the "\n" of a CRLF file leaves a lone "\r" at its end, which is another
        // form the readings must agree on.
        if (!text.empty() && text.back() == '\n')
          text.pop_back();
        else
          text += "\n\n";
        break;
    }
  }
  return text;
}

// ---------------------------------------------------------------------------
// The differential runs
// ---------------------------------------------------------------------------

const int WELL_FORMED_CASES = 400;
// The loops count through both kinds in one run: cases 0 to 399 are well formed and 400 to 1599
// are damaged.
const int DAMAGED_CASES = 1200;

// Makes a start panel with the stream reading, so that a fault in the fast reading of SNP files
// cannot spoil the tests of the sample files. Each call overwrites start.info, which is fine as
// the panel has been read by the time it returns.
CSnpPanel StreamReadLinkageInfo(const FileScratch& dir, const std::string& text) {
  dir.Write("start.info", text);
  CSnpPanel panel;
  orvsnp::linkage::ReadInfoFileStream(panel, dir.PathOf("start.info"), "chr7");
  return panel;
}

TEST(FastReaderDifferential, LinkageInfoFilesReadAsByStreams) {
  FileScratch dir;
  // A fixed seed gives the same files on every run, so a failure can be repeated. The draws form
  // one sequence: adding or removing a draw in a generator changes all the files after it.
  Draws draws(101);
  const CSnpPanel empty;
  for (int i = 0; i < WELL_FORMED_CASES + DAMAGED_CASES; ++i) {
    const bool damaged = i >= WELL_FORMED_CASES;
    std::string text = WellFormedInfo(draws, 1 + draws.Below(8));
    if (damaged) text = Damaged(draws, text);
    dir.Write("p.info", text);
    const bool taken = CheckReadings(LINKAGE_INFO, empty, dir.PathOf("p.info"), text);
    // Only here is the fast reading obliged to take the file. Without this check a fast reading
    // that declined everything would pass, because the program's reading would then simply be the
    // stream reading.
    if (!damaged) {
      EXPECT_TRUE(taken) << "well-formed file left to the streams: \"" << Escaped(text) << "\"";
    }
  }
}

TEST(FastReaderDifferential, PedFilesReadAsByStreams) {
  FileScratch dir;
  Draws draws(202);
  for (int i = 0; i < WELL_FORMED_CASES + DAMAGED_CASES; ++i) {
    const bool damaged = i >= WELL_FORMED_CASES;
    // The one count serves the start panel, the earlier file and the tested file, as all three
    // must agree on the record length. With 0 the start panel stays empty and records end after
    // the pedigree items.
    const int snpCount = draws.Chance(5) ? 0 : 1 + draws.Below(10);
    CSnpPanel start;
    if (snpCount > 0) start = StreamReadLinkageInfo(dir, WellFormedInfo(draws, snpCount));
    // Now and then the panel already holds samples of an earlier file.
    if (draws.Chance(15)) {
      // Both files draw family and individual ids from the same few values, so a record of the
      // second file can carry the key of a sample already in the panel.
      dir.Write("earlier.ped", WellFormedPed(draws, snpCount));
      orvsnp::linkage::ReadPedFileStream(start, dir.PathOf("earlier.ped"));
    }
    std::string text = WellFormedPed(draws, snpCount);
    if (damaged) text = Damaged(draws, text);
    dir.Write("p.ped", text);
    const bool taken = CheckReadings(LINKAGE_PED, start, dir.PathOf("p.ped"), text);
    if (!damaged) {
      EXPECT_TRUE(taken) << "well-formed file left to the streams: \"" << Escaped(text) << "\"";
    }
  }
}

TEST(FastReaderDifferential, BroadSnpFilesReadAsByStreams) {
  FileScratch dir;
  Draws draws(303);
  const CSnpPanel empty;
  for (int i = 0; i < WELL_FORMED_CASES + DAMAGED_CASES; ++i) {
    const bool damaged = i >= WELL_FORMED_CASES;
    std::string text = WellFormedBroadInfo(draws, 1 + draws.Below(8));
    if (damaged) text = Damaged(draws, text);
    dir.Write("p.snps", text);
    const bool taken = CheckReadings(BROAD_INFO, empty, dir.PathOf("p.snps"), text);
    if (!damaged) {
      EXPECT_TRUE(taken) << "well-formed file left to the streams: \"" << Escaped(text) << "\"";
    }
  }
}

TEST(FastReaderDifferential, OxfordSnpFilesReadAsByStreams) {
  FileScratch dir;
  Draws draws(404);
  const CSnpPanel empty;
  for (int i = 0; i < WELL_FORMED_CASES + DAMAGED_CASES; ++i) {
    const bool damaged = i >= WELL_FORMED_CASES;
    std::string text = WellFormedOxfordInfo(draws, 1 + draws.Below(8));
    if (damaged) text = Damaged(draws, text);
    dir.Write("p.snps", text);
    const bool taken = CheckReadings(OXFORD_INFO, empty, dir.PathOf("p.snps"), text);
    if (!damaged) {
      EXPECT_TRUE(taken) << "well-formed file left to the streams: \"" << Escaped(text) << "\"";
    }
  }
}

// The haplotype readers keep entries that their reading never reaches, so
// the start panel sometimes holds the haplotypes of an earlier file.
void RunHapsCases(const ReaderForms& haps, const ReaderForms& info, unsigned seed,
                  std::string (*wellFormedInfo)(Draws&, int),
                  std::string (*wellFormedHaps)(Draws&, int)) {
  // Shared by the Broad and Oxford tests. Each case reads a SNP file first, since the number of
  // SNPs in the panel sets how many alleles a haplotype line must supply.
  FileScratch dir;
  Draws draws(seed);
  for (int i = 0; i < WELL_FORMED_CASES + DAMAGED_CASES; ++i) {
    const bool damaged = i >= WELL_FORMED_CASES;
    const int snpCount = 1 + draws.Below(10);
    dir.Write("start.snps", wellFormedInfo(draws, snpCount));
    CSnpPanel start;
    // Both the SNP file and the earlier haplotypes go through the stream reading, which leaves the
    // tested file as the only one the fast reading sees.
    info.stream(start, dir.PathOf("start.snps"));
    if (draws.Chance(30)) {
      dir.Write("earlier.haps", wellFormedHaps(draws, snpCount));
      haps.stream(start, dir.PathOf("earlier.haps"));
    }
    std::string text = wellFormedHaps(draws, snpCount);
    if (damaged) text = Damaged(draws, text);
    dir.Write("p.haps", text);
    const bool taken = CheckReadings(haps, start, dir.PathOf("p.haps"), text);
    // An empty text comes from a draw of no samples and no blank lines, and nothing is demanded of
    // it. A file of blank lines alone is not empty and must still be taken.
    if (!damaged && !text.empty()) {
      EXPECT_TRUE(taken) << "well-formed file left to the streams: \"" << Escaped(text) << "\"";
    }
  }
}

TEST(FastReaderDifferential, BroadHaplotypeFilesReadAsByStreams) {
  RunHapsCases(BROAD_HAPS, BROAD_INFO, 505, WellFormedBroadInfo, WellFormedBroadHaps);
}

TEST(FastReaderDifferential, OxfordHaplotypeFilesReadAsByStreams) {
  RunHapsCases(OXFORD_HAPS, OXFORD_INFO, 606, WellFormedOxfordInfo, WellFormedOxfordHaps);
}

// Large panels cross the fast readers' block boundaries (blocks of samples
// gathered before they are written out), with the codes in the forms the
// fast scanning takes in bulk and in the forms it takes one by one.
TEST(FastReaderDifferential, LargePanelsAcrossBlocksReadAsByStreams) {
  FileScratch dir;
  Draws draws(707);
  // A record of the .ped file has 6 + 2 * 300 = 606 items, and there are 150 records, far more
  // than the random cases above with at most 8 samples and 10 SNPs.
  const int snpCount = 300;
  const int sampleCount = 150;
  const CSnpPanel linkage = StreamReadLinkageInfo(dir, WellFormedInfo(draws, snpCount));
  std::string ped;
  for (int i = 0; i < sampleCount; ++i) {
    ped += "F" + std::to_string(i) + " I" + std::to_string(i) + " 0 0 1 -9";
    for (int k = 0; k < 2 * snpCount; ++k)
      ped += (draws.Chance(97) ? " " : "\t") + AlleleCode(draws);
    // Samples 0, 17, 34 and so on up to 136 end in CRLF and a blank line, so line ends change
    // style within the file and at varying places among the samples.
    ped += i % 17 == 0 ? "\r\n\n" : "\n";
  }
  dir.Write("p.ped", ped);
  // The short label stands in for the file's text in a failure message, as the text itself would
  // be far too long to print.
  EXPECT_TRUE(CheckReadings(LINKAGE_PED, linkage, dir.PathOf("p.ped"), "large .ped"));

  dir.Write("p.snps", WellFormedBroadInfo(draws, snpCount));
  CSnpPanel broad;
  BROAD_INFO.stream(broad, dir.PathOf("p.snps"));
  std::string haps;
  for (int j = 0; j < 2 * sampleCount; ++j)
    haps += "NA" + std::to_string(j / 2) + " T " + AlleleRun(draws, snpCount, "ACh") + "\n";
  dir.Write("p.haps", haps);
  EXPECT_TRUE(CheckReadings(BROAD_HAPS, broad, dir.PathOf("p.haps"), "large Broad file"));
  // Cut within the second chromosome's label of the last sample: its first
  // chromosome is stored, its second stays missing.
  const std::size_t lastLine = haps.rfind("NA");
  dir.Write("cut.haps", haps.substr(0, lastLine) + "\n");
  EXPECT_TRUE(CheckReadings(BROAD_HAPS, broad, dir.PathOf("cut.haps"), "cut Broad file"));
}

// ---------------------------------------------------------------------------
// Single items: the fast scanning against number extraction
// ---------------------------------------------------------------------------

// A number in the plain grammar, with long mantissas and exponents near the
// ends of the double range, where the fast scanning must either agree with
// the stream or leave the item to it.
std::string GrammarDecimal(Draws& draws) {
  // Up to 39 digits may come before the point and as many after it, far more than the 17
  // significant digits that tell doubles apart, so correct rounding is put to the test. Either
  // part may also be empty.
  std::string text = draws.Digits(draws.Below(draws.Chance(20) ? 40 : 8));
  if (draws.Chance(50)) text += "." + draws.Digits(draws.Below(draws.Chance(20) ? 40 : 6));
  // Both parts may have come out empty, leaving "" or "."; digits are then added to make a number
  // such as "12" or ".12".
  if (text.empty() || text == ".") text += draws.Digits(1 + draws.Below(3));
  if (draws.Chance(40)) {
    text += draws.Chance(50) ? "e" : "E";
    if (draws.Chance(50)) text += draws.Chance(50) ? "+" : "-";
    // Large exponents run from 290 to 329, around the largest double of about 1.8e308 and, with a
    // minus sign, around the smallest normal one of about 2.2e-308 and the subnormals below it.
    text += std::to_string(draws.Chance(30) ? 290 + draws.Below(40) : draws.Below(30));
  }
  return text;
}

TEST(FastItems, PlainDecimalsConvertAsNumberExtractionDoes) {
  Draws draws(808);
  int taken = 0;
  const int cases = 20000;
  for (int i = 0; i < cases; ++i) {
    const std::string text = GrammarDecimal(draws);
    orvsnp::fast::CPlainCursor cursor(text.data(), text.data() + text.size());
    double fastValue = 0;
    // Declining is allowed for any single number, since the stream then reads it; giving a wrong
    // value is not.
    if (cursor.Decimal(fastValue) != orvsnp::fast::Scan::kRead) continue;
    ++taken;
    // The space lets the check below see that the stream stopped exactly at the end of the number.
    // Without it peek would meet the end of the text instead.
    std::istringstream in(text + " ");
    double streamValue = 0;
    in >> streamValue;
    ASSERT_FALSE(in.fail()) << text;
    ASSERT_EQ(in.peek(), ' ') << text;
    // Bits are compared and not values, so that a result off by the last place, or a zero of the
    // other sign, counts as different.
    ASSERT_EQ(Bits(fastValue), Bits(streamValue)) << text;
  }
  // More than 15,000 of the 20,000 numbers must have been read by the fast scanning; otherwise the
  // loop could pass by skipping nearly everything.
  EXPECT_GT(taken, cases * 3 / 4);
}

TEST(FastItems, PlainUnsignedNumbersReadAsNumberExtractionDoes) {
  Draws draws(909);
  const std::string limits[] = {
      "65535",      "65536",      "9223372036854775807", "9223372036854775808",
      "2147483647", "2147483648", "18446744073709551616"};
  for (int i = 0; i < 20000; ++i) {
    // The first seven rounds take the limits in order, so the 7 must match the length of that
    // array. Later numbers may have up to 25 digits, past the 19 of the largest int64.
    std::string text = i < 7 ? limits[i] : draws.Digits(1 + draws.Below(draws.Chance(30) ? 25 : 6));
    if (draws.Chance(10)) text = "000" + text;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::uint64_t value = 0;

    orvsnp::fast::CPlainCursor codeCursor(begin, end);
    // Unlike decimals, whole numbers leave the fast scanning no freedom to decline: it must read
    // exactly those the stream can store. For example 65535 is read by both, and 65536 makes the
    // stream fail and must be refused.
    if (codeCursor.Unsigned<0xFFFF>(value) == orvsnp::fast::Scan::kRead) {
      std::istringstream in(text);
      unsigned short code = 0;
      ASSERT_TRUE(in >> code) << text;
      ASSERT_EQ(value, code) << text;
    } else {
      std::istringstream in(text);
      unsigned short code = 0;
      ASSERT_FALSE(in >> code) << text;
    }

    // A new cursor starts again at the first digit, as the one above has already been used on the
    // text. The same digits may now be accepted: 65536 is no code but is a valid position.
    orvsnp::fast::CPlainCursor posCursor(begin, end);
    std::istringstream in(text);
    std::int64_t pos = 0;
    const bool streamReads = static_cast<bool>(in >> pos);
    const bool fastReads = posCursor.Unsigned<std::numeric_limits<std::int64_t>::max()>(value) ==
                           orvsnp::fast::Scan::kRead;
    ASSERT_EQ(fastReads, streamReads) << text;
    if (fastReads) {
      ASSERT_EQ(static_cast<std::int64_t>(value), pos) << text;
    }
  }
}

// ---------------------------------------------------------------------------
// Which files the fast readings take
// ---------------------------------------------------------------------------

struct TakeCase {
  const char* reason;
  // Besides naming the reader, the pointer's identity decides below how the start panel is made,
  // so it must point at one of the constants above and not at a copy.
  const ReaderForms* forms;
  const char* startSnps;  // Broad SNP file or .info text of the start panel, or ""
  // A std::string and not a C string, because some cases hold a NUL byte, at which a C string
  // would end.
  std::string text;
  bool taken;
};

TEST(FastReaderTakes, PlainFilesAndLeavesEveryOtherToTheStreams) {
  const std::string nul(1, '\0');
  const TakeCase cases[] = {
      {"plain positions of every form", &LINKAGE_INFO, "",
       "a 1\nb 2.5\nc 1.5e6\nd 7.\ne .5\nf 2E-3\n", true},
      {"a header line ends the reading at once", &LINKAGE_INFO, "", "name pos\nrs1 100\n", false},
      {"a sign before a position", &LINKAGE_INFO, "", "a 1\nb -2\n", false},
      {"a plus sign before a position", &LINKAGE_INFO, "", "a +1\n", false},
      {"a position too large for a double", &LINKAGE_INFO, "", "a 1e400\n", false},
      {"a position that underflows", &LINKAGE_INFO, "", "a 1e-400\n", false},
      {"an exponent without digits", &LINKAGE_INFO, "", "a 1e\nb 2\n", false},
      {"a hexadecimal position", &LINKAGE_INFO, "", "a 0x10\n", false},
      {"a NUL byte in a name", &LINKAGE_INFO, "", "a" + nul + "b 1\n", false},
      {"a byte above 0x7E in a name", &LINKAGE_INFO, "", "r\xe9 1\n", false},
      {"an empty file", &LINKAGE_INFO, "", "", false},
      {"a last record cut short, which the stream reading warns of", &LINKAGE_INFO, "", "a 1\nb",
       false},
      {"plain codes, CRLF, tabs, -9 phenotype", &LINKAGE_PED, "a 1\n", "F I 0 0 1 -9\t1 2\r\n",
       true},
      {"a code of 65535", &LINKAGE_PED, "a 1\n", "F I 0 0 1 1 65535 1\n", true},
      {"a code of 65536", &LINKAGE_PED, "a 1\n", "F I 0 0 1 1 65536 1\n", false},
      {"a negative code", &LINKAGE_PED, "a 1\n", "F I 0 0 1 1 -1 1\n", false},
      {"a code with a plus sign", &LINKAGE_PED, "a 1\n", "F I 0 0 1 1 +1 1\n", false},
      {"a code followed by letters", &LINKAGE_PED, "a 1\n", "F I 0 0 1 1 1a 1\n", false},
      {"a code missing at the end", &LINKAGE_PED, "a 1\n", "F I 0 0 1 1 1\n", false},
      {"a record cut within its pedigree items", &LINKAGE_PED, "a 1\n", "F I 0 0 1 1 1 2\nG J 0",
       true},
      {"only blank lines", &LINKAGE_PED, "a 1\n", "\n\n", false},
      {"a NUL byte between codes", &LINKAGE_PED, "a 1\n", "F I 0 0 1 1 1" + nul + " 2\n", false},
      {"Broad flags and positions at their limits", &BROAD_INFO, "",
       "rs1 9223372036854775807 2147483647 0\n", true},
      {"a Broad position beyond int64", &BROAD_INFO, "", "rs1 9223372036854775808 1 1\n", false},
      {"a Broad flag beyond int32", &BROAD_INFO, "", "rs1 1 2147483648 1\n", false},
      {"a negative Broad position", &BROAD_INFO, "", "rs1 -7 1 1\n", false},
      {"Broad alleles spaced and glued", &BROAD_HAPS, "rs1 1 1 1\nrs2 2 1 1\n",
       "s1 T A h\ns1 TCa\n", true},
      {"two trailing blank lines", &BROAD_HAPS, "rs1 1 1 1\n", "s1 T A\ns1 T C\n\n\n", true},
      {"a Broad allele missing at the end", &BROAD_HAPS, "rs1 1 1 1\nrs2 2 1 1\n",
       "s1 T A C\ns1 T A\n", false},
      {"a NUL allele", &BROAD_HAPS, "rs1 1 1 1\n", "s1 T A\ns1 T " + nul + "\n", false},
      {"the Oxford header shifted by two-character codes", &OXFORD_INFO, "", "pos a0 a1\n500 C G\n",
       false},
      {"an Oxford SNP file", &OXFORD_INFO, "", "pos 0 1\n500 C G\n600 AT\n", true},
      {"Oxford codes", &OXFORD_HAPS, "pos 0 1\n500 C G\n600 A T\n", "0 1\n11\n", true},
      {"Oxford trailing blank lines run out of alleles", &OXFORD_HAPS, "pos 0 1\n500 C G\n",
       "0\n1\n\n\n", false},
  };
  FileScratch dir;
  for (const TakeCase& c : cases) {
    CSnpPanel start;
    // Records of samples only make sense against a panel with SNPs, so these three readers get one
    // from startSnps. "a 1\n" gives one SNP, and a .ped record then needs two codes. The SNP file
    // readers start from an empty panel.
    if (c.forms == &LINKAGE_PED) {
      dir.Write("start.info", c.startSnps);
      orvsnp::linkage::ReadInfoFileStream(start, dir.PathOf("start.info"), "chr7");
    } else if (c.forms == &BROAD_HAPS) {
      dir.Write("start.snps", c.startSnps);
      orvsnp::phased::ReadBroadInfoFileStream(start, dir.PathOf("start.snps"));
    } else if (c.forms == &OXFORD_HAPS) {
      dir.Write("start.snps", c.startSnps);
      orvsnp::phased::ReadOxfordInfoFileStream(start, dir.PathOf("start.snps"));
    }
    dir.Write("file", c.text);
    // The expected value covers only whether the fast reading takes the file. CheckReadings itself
    // also compares the program's reading with the stream's, so the declined cases check the
    // fallback as well.
    EXPECT_EQ(CheckReadings(*c.forms, start, dir.PathOf("file"), c.text), c.taken) << c.reason;
  }
}

TEST(FastReaderTakes, NoFileThatCannotBeOpenedAndFailsAsTheStreamsDo) {
  FileScratch dir;
  const std::string missing = dir.PathOf("missing");
  const ReaderForms* const readers[] = {&LINKAGE_INFO, &LINKAGE_PED, &BROAD_INFO,
                                        &BROAD_HAPS,   &OXFORD_INFO, &OXFORD_HAPS};
  // CheckReadings also requires the program to fail with the same message as the streams.
  for (const ReaderForms* forms : readers)
    EXPECT_FALSE(CheckReadings(*forms, CSnpPanel(), missing, "missing"));
  // The first 32 characters are exactly the fixed start of the message, "failure: " and the 23
  // after it. The rest is left out of the comparison.
  EXPECT_EQ(Outcome(CSnpPanel(), [&](CSnpPanel& p) { p.ReadPedFile(missing); }).substr(0, 32),
            "failure: Can not open ped file :");
}

}  // namespace
