// The one writer of a pair line, shared by the two-panel pair table, the
// pairwise result lists and the full tables: "ID1\tPOS1\tID2\tPOS2\tR2\n",
// positions in fixed notation with 0 decimals and r2 with 4, the bytes of
// AppendFixed. The tables of many lines are made without formatting a number
// per line: each SNP's "ID\tPOS\t" is written once per panel, and an r2 in
// [0, 1] is looked up among the 10,001 texts "0.0000" to "1.0000".
//
//   const orvsnp::CSnpLinePrefixes prefixes1(panel1.snp), prefixes2(panel2.snp);
//   orvsnp::AppendPairLines(text, prefixes1, prefixes2, pairs);
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "SnpData/SnpData.h"
#include "SnpData/output/ReportFile.h"

namespace orvsnp {

// Appends "ID\tpos\t" of snp, as its lines begin.
void AppendSnpLinePrefix(std::string& text, const CSnpData& snp);

// "ID\tpos\t" of every SNP of a list, in list order, in one text that can be
// read PREFIX_COPY_BYTES past the start of any of them.
class CSnpLinePrefixes {
 public:
  static constexpr std::size_t PREFIX_COPY_BYTES = 32;

  explicit CSnpLinePrefixes(const std::vector<CSnpData>& snps);

  std::string_view Of(std::size_t k) const {
    return std::string_view(text_.data() + ends_[k], ends_[k + 1] - ends_[k]);
  }
  std::size_t Size() const { return ends_.size() - 1; }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;  // SNP k is text_ from ends_[k] to ends_[k + 1]
};

// The longest text WriteRsq writes: what FormatFixed writes with 4 decimals.
constexpr std::size_t RSQ_TEXT_ROOM = FixedTextRoom(4);

/*
 * The texts of r2 in [0, 1] with 4 decimals and, for each text k ("k /
 * 10000"), the least double Lowest(k) that FormatFixed writes as text k.
 * Writing rounds the exact binary value, which is monotone, so text k is
 * written for exactly the doubles from Lowest(k) up to below Lowest(k + 1).
 */
class CRsqTexts {
 public:
  static constexpr int COUNT = 10001;  // "0.0000" to "1.0000"
  static constexpr std::size_t TEXT_BYTES = 6;
  static constexpr std::size_t STORED_BYTES = 8;

  // The one table, made on first use.
  static const CRsqTexts& Get();

  // True when r2 has a text of the table: +0.0 to 1.0 (-0.0 is "-0.0000").
  static bool InTable(double r2) { return r2 >= 0 && r2 <= 1 && !std::signbit(r2); }
  // The STORED_BYTES bytes starting with the text of r2; precondition:
  // InTable(r2). The guess is k or one off, so each loop runs once at most.
  const char* Of(double r2) const {
    int k = static_cast<int>(r2 * 10000 + 0.5);
    while (r2 < lowest_[k]) --k;
    while (r2 >= lowest_[k + 1]) ++k;
    return text_[k];
  }
  double Lowest(int k) const { return lowest_[k]; }

 private:
  CRsqTexts();

  char text_[COUNT][STORED_BYTES];
  double lowest_[COUNT + 1];  // lowest_[COUNT]: the double after 1
};

/*
 * The text number k of an r2 of the table, found without the table where
 * that is sure, else -1. p = r2 * 10000 rounded is within 2^-39 of the exact
 * product (p <= 10000 < 2^14), and p - k is exact (Sterbenz, or k = 0), so
 * |p - k| <= 0.5 - 1e-9 puts the exact product strictly between the
 * midpoints around k, where the text is k. Other r2 (within 1e-9 of a
 * midpoint, about 2e-9 of them) are left to the table's edges.
 */
inline int SureRsqTextNumber(double r2) {
  const double p = r2 * 10000;
  const int k = static_cast<int>(p + 0.5);
  return std::fabs(p - k) <= 0.5 - 1e-9 ? k : -1;
}

// The two digits of 0 to 99, "00" to "99", one after the other.
extern const char RSQ_DIGIT_PAIRS[201];

// Writes the text "k / 10000" ("0.0000" to "1.0000") and STORED_BYTES -
// TEXT_BYTES bytes after it.
inline void WriteRsqText(char* out, int k) {
  const unsigned u = static_cast<unsigned>(k);
  char text[CRsqTexts::STORED_BYTES] = {'1', '.', '0', '0', '0', '0', '\0', '\0'};
  if (u < 10000) {
    text[0] = '0';
    const unsigned high = u / 100;
    std::memcpy(text + 2, RSQ_DIGIT_PAIRS + 2 * high, 2);
    std::memcpy(text + 4, RSQ_DIGIT_PAIRS + 2 * (u - 100 * high), 2);
  }
  std::memcpy(out, text, CRsqTexts::STORED_BYTES);
}

// Writes r2 as FormatFixed(out, r2, 4) does and returns the end of the text.
// out needs room for RSQ_TEXT_ROOM chars, or CRsqTexts::STORED_BYTES for an
// r2 of the table.
inline char* WriteRsq(char* out, double r2) {
  if (!CRsqTexts::InTable(r2)) return FormatFixed(out, r2, 4);
  const int sure = SureRsqTextNumber(r2);
  if (sure >= 0)
    WriteRsqText(out, sure);
  else
    std::memcpy(out, CRsqTexts::Get().Of(r2), CRsqTexts::STORED_BYTES);
  return out + CRsqTexts::TEXT_BYTES;
}

// The room WritePairLine needs for a line of these prefixes.
inline std::size_t PairLineRoom(std::string_view prefix1, std::string_view prefix2) {
  return prefix1.size() + prefix2.size() + RSQ_TEXT_ROOM + CSnpLinePrefixes::PREFIX_COPY_BYTES;
}

// Writes one line of prefixes of a CSnpLinePrefixes and returns its end;
// out needs room for PairLineRoom chars.
inline char* WritePairLine(char* out, std::string_view prefix1, std::string_view prefix2,
                           double r2) {
  // A prefix of up to PREFIX_COPY_BYTES is copied as a whole block of them,
  // the bytes past it written over by what follows.
  const std::size_t block = CSnpLinePrefixes::PREFIX_COPY_BYTES;
  for (const std::string_view prefix : {prefix1, prefix2}) {
    if (prefix.size() <= block)
      std::memcpy(out, prefix.data(), block);
    else
      std::memcpy(out, prefix.data(), prefix.size());
    out += prefix.size();
  }
  out = WriteRsq(out, r2);
  *out++ = '\n';
  return out;
}

// Appends one line of prefixes of a CSnpLinePrefixes (or of any texts).
void AppendPairLine(std::string& text, std::string_view prefix1, std::string_view prefix2,
                    double r2);
// Appends the line of two SNPs given by name and position.
void AppendPairLine(std::string& text, const std::string& id1, double pos1,
                    const std::string& id2, double pos2, double r2);

// Appends the lines of pairs: pair.index1 in prefixes1, pair.index2 in
// prefixes2, and pair.r2 (the pair records of the all-pairs search).
// Precondition: every index is below its list's Size().
template <class Pair>
void AppendPairLines(std::string& text, const CSnpLinePrefixes& prefixes1,
                     const CSnpLinePrefixes& prefixes2, const std::vector<Pair>& pairs) {
  // Room for every line with an r2 of the table, and the slack of one line
  // of any kind; a line with an r2 outside the table makes room again if
  // need be.
  std::size_t room = RSQ_TEXT_ROOM + CSnpLinePrefixes::PREFIX_COPY_BYTES;
  for (const Pair& pair : pairs)
    room += prefixes1.Of(pair.index1).size() + prefixes2.Of(pair.index2).size() +
            CRsqTexts::TEXT_BYTES + 1;
  std::size_t used = text.size();
  text.resize(used + room);
  char* out = &text[used];
  for (const Pair& pair : pairs) {
    const std::string_view prefix1 = prefixes1.Of(pair.index1);
    const std::string_view prefix2 = prefixes2.Of(pair.index2);
    const std::size_t need = PairLineRoom(prefix1, prefix2);
    if (static_cast<std::size_t>(text.data() + text.size() - out) < need) {
      used = static_cast<std::size_t>(out - text.data());
      text.resize(text.size() + need);
      out = &text[used];
    }
    out = WritePairLine(out, prefix1, prefix2, pair.r2);
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
}

}  // namespace orvsnp
