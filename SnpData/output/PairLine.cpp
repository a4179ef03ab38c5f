#include "SnpData/output/PairLine.h"

namespace orvsnp {

namespace {

// The k of the text FormatFixed writes for r2, which lies in [0, 1].
int TextNumberOf(double r2) {
  char text[FixedTextRoom(4)];
  FormatFixed(text, r2, 4);
  return (text[0] - '0') * 10000 + (text[2] - '0') * 1000 + (text[3] - '0') * 100 +
         (text[4] - '0') * 10 + (text[5] - '0');
}

}  // namespace

// The edges are found with FormatFixed itself, from the double nearest to
// the midpoint (k - 0.5) / 10000 stepped one double at a time to the edge,
// so that the table gives FormatFixed's bytes for every double, the ties at
// the 16 midpoints that are doubles (odd multiples of 1/32) included.
CRsqTexts::CRsqTexts() {
  for (int k = 0; k < COUNT; ++k) {
    char* const end = FormatFixed(text_[k], k / 10000.0, 4);
    Require(end - text_[k] == static_cast<std::ptrdiff_t>(TEXT_BYTES), "end - text_[k] == TEXT_BYTES");
    std::memset(end, 0, STORED_BYTES - TEXT_BYTES);
  }
  lowest_[0] = 0;
  for (int k = 1; k < COUNT; ++k) {
    double edge = (k - 0.5) / 10000;
    while (TextNumberOf(edge) >= k) edge = std::nextafter(edge, 0.0);
    while (TextNumberOf(edge) < k) edge = std::nextafter(edge, 1.0);
    lowest_[k] = edge;
  }
  lowest_[COUNT] = std::nextafter(1.0, 2.0);
}

const CRsqTexts& CRsqTexts::Get() {
  static const CRsqTexts texts;
  return texts;
}

namespace {

void AppendPrefix(std::string& text, const std::string& id, double pos) {
  text.append(id).push_back('\t');
  AppendFixed(text, pos, 0);
  text.push_back('\t');
}

}  // namespace

void AppendSnpLinePrefix(std::string& text, const CSnpData& snp) {
  AppendPrefix(text, snp.snpID, snp.pos);
}

CSnpLinePrefixes::CSnpLinePrefixes(const std::vector<CSnpData>& snps) {
  ends_.reserve(snps.size() + 1);
  ends_.push_back(0);
  for (const CSnpData& snp : snps) {
    AppendSnpLinePrefix(text_, snp);
    ends_.push_back(text_.size());
  }
  text_.append(PREFIX_COPY_BYTES, '\0');
}

// Any prefix texts: copied by their lengths.
void AppendPairLine(std::string& text, std::string_view prefix1, std::string_view prefix2,
                    double r2) {
  const std::size_t used = text.size();
  text.resize(used + prefix1.size() + prefix2.size() + RSQ_TEXT_ROOM + 1);
  char* out = &text[used];
  for (const std::string_view prefix : {prefix1, prefix2}) {
    std::memcpy(out, prefix.data(), prefix.size());
    out += prefix.size();
  }
  out = WriteRsq(out, r2);
  *out++ = '\n';
  text.resize(static_cast<std::size_t>(out - text.data()));
}

void AppendPairLine(std::string& text, const std::string& id1, double pos1,
                    const std::string& id2, double pos2, double r2) {
  AppendPrefix(text, id1, pos1);
  AppendPrefix(text, id2, pos2);
  const std::size_t used = text.size();
  text.resize(used + RSQ_TEXT_ROOM + 1);
  char* const end = WriteRsq(&text[used], r2);
  *end = '\n';
  text.resize(static_cast<std::size_t>(end + 1 - text.data()));
}

}  // namespace orvsnp
